// The window's side of the firmware version check: asks the selected bridge its running
// version, forms the version texts and leads the window to update required, up to date or not
// supported.
#include <cstdio>
#include <cstring>
#include <string>

#include "device/ChipCodeTable.h"
#include "device/IDEAccess.h"
#include "ui/NotingUiHost.h"
#include "ui/RefreshInProgress.h"
#include "ui/TextConversion.h"
#include "ui/TwinButtons.h"
#include "ui/fwupdate_main.h"
#include "update/VersionCheck.h"

namespace {

constexpr std::size_t kDisplayLineSize = 80;

}  // namespace

void TForm1::RecordCheck(const char* path, const VersionCheckResult& check, bool openRefused) {
    for (DiskRow& row : lastRefresh_.disks) {
        if (row.path != path) {
            continue;
        }
        row.chipType = check.chipType;
        row.chipNumber = check.chipType != kChipTypeNone && check.chipType < kChipCodeRows
                             ? ChipCodeTable[check.chipType]
                             : "";
        row.version.reset();
        row.reason.clear();
        switch (check.reading.kind) {
            case VersionClass::NeedsUpdate:
                row.verdict = DiskVerdict::UpdateRequired;
                break;
            case VersionClass::UpToDate:
                row.verdict = DiskVerdict::UpToDate;
                break;
            case VersionClass::NotSupported:
                row.verdict = DiskVerdict::NotSupported;
                break;
            case VersionClass::Unreadable:
                row.verdict = openRefused               ? DiskVerdict::CannotOpen
                              : check.family != nullptr ? DiskVerdict::VersionUnreadable
                                                        : DiskVerdict::NotThisFamily;
                break;
        }
        if (check.reading.kind != VersionClass::Unreadable) {
            row.version = check.reading.version;
        }
        if (row.verdict == DiskVerdict::CannotOpen && ports_.openFailures != nullptr) {
            row.reason = ports_.openFailures->ReasonFor(path);
        }
        return;
    }
}

void TForm1::CheckFirmwareVersion() {
    if (DeviceCount == 0) {
        return;
    }
    UiHost& ui = ports_.ui;
    // Without a selected row there is no device to ask.
    const int selected = cbb_DeviceList.itemIndex;
    if (selected < 0 || static_cast<std::size_t>(selected) >= kDeviceTableRows) {
        ui.ProcessMessages();
        return;
    }
    // A copy: the pumps below may run a refresh that rewrites the table.
    char path[kInterfacePathSize] = {};
    std::memcpy(path, DeviceTable[selected].InterfacePath, kInterfacePathSize - 1);

    // A refresh that runs in one of the pumps below (the classifier's error box, the
    // screen's pump) leaves newer state than this check would write: the check then stops.
    const unsigned refreshesBefore = RefreshInProgress::Started();
    const auto refreshedMeanwhile = [&] { return RefreshInProgress::Started() != refreshesBefore; };

    IDEAccess ide(ports_.io);
    NotingUiHost noting(ui, lastRefresh_.notes);  // the box identification may open
    const VersionCheckResult result = ReadRunningVersion(ide, noting, path);
    if (refreshedMeanwhile()) {
        return;
    }
    CurrentChip = result.chipType;
    RecordCheck(path, result, ide.RefusedOpens() != 0);
    if (result.reading.kind == VersionClass::Unreadable) {
        ui.ProcessMessages();
        return;
    }

    const FirmwareVersion& version = result.reading.version;
    // The version part of VersionText, "%.2d.%.2d.%.2d.%.2d".
    const std::string digits = FormatFirmwareVersion(version);
    char displayLine[kDisplayLineSize] = {};
    std::snprintf(displayLine, sizeof displayLine, "Firmware version: %.2d.%.2d.%.2d.%.2d",
                  version[0], version[1], version[2], version[3]);
    CopyTerminated(VersionText, kVersionTextSize,
                   lab_string_version.wideCaption + u" " + WidenBytes(digits));

    const char* status = nullptr;
    std::uint32_t screen = 0;
    if (result.reading.kind == VersionClass::NeedsUpdate) {
        UpdateButtons(*this).Enable(true);
        UpdateButtons(*this).Show(true);
        screen = kScreenUpdateRequired;
        status = "Status: Update required";
    } else {
        UpdateButtons(*this).Show(false);
        ExitButtons(*this).Show(true);
        const bool upToDate = result.reading.kind == VersionClass::UpToDate;
        screen = upToDate ? kScreenUpToDate : kScreenNotSupported;
        status = upToDate ? "Status: Up to date" : "Status: Not support update";
    }
    ShowScreen(screen);
    if (refreshedMeanwhile()) {
        return;
    }
    pnl_Descript_3.caption = displayLine;
    pnl_Descript_4.caption = status;

    ui.ProcessMessages();
    ui.ProcessMessages();
}
