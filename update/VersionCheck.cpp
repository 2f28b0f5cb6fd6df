// The firmware version check: reads the running version of the selected bridge, forms the
// version texts and leads the window to update required, up to date or not supported.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/ChipIdentification.h"
#include "device/IDEAccess.h"
#include "ui/RefreshInProgress.h"
#include "ui/TextConversion.h"
#include "ui/fwupdate_main.h"

namespace {

constexpr std::size_t kDisplayLineSize = 80;
constexpr std::size_t kVersionByte = 12;  // bytes 12..15 of the bridge information block
constexpr std::uint8_t kSignature0 = 0xF4;
constexpr std::uint8_t kSignature1 = 0xE7;
constexpr std::size_t kVersionDigitsSize = 32;

using Version = std::array<std::uint8_t, 4>;
constexpr Version kNeedsUpdate = {0x00, 0x02, 0x00, 0x09};
constexpr Version kUpToDate = {0x3A, 0x01, 0x00, 0x01};

// Flash types that are followed by a flash ID query.
bool QueriesFlashId(std::uint8_t flashType) {
    return flashType == 0 || flashType == 1 || flashType == 3;
}

// The version part of VersionText, "%.2d.%.2d.%.2d.%.2d": each byte in decimal with at
// least two digits.
std::string VersionDigits(const Version& v) {
    char digits[kVersionDigitsSize] = {};
    std::snprintf(digits, sizeof digits, "%.2d.%.2d.%.2d.%.2d", v[0], v[1], v[2], v[3]);
    return digits;
}

}  // namespace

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
    // screen's pump) leaves newer state than this check would write: it then stops.
    const unsigned refreshesBefore = RefreshInProgress::Started();
    const auto refreshedMeanwhile = [&] { return RefreshInProgress::Started() != refreshesBefore; };

    IDEAccess ide(ports_.io);
    ChipIdentifier chips(ide, ui);
    const std::uint8_t chipType = chips.GetChipType(path);
    if (refreshedMeanwhile()) {
        return;
    }
    CurrentChip = chipType;

    std::uint8_t flashType[kFlashReplyLength] = {};
    std::uint8_t info[kBridgeInfoLength] = {};
    std::uint32_t transferred = 0;
    bool read = CurrentChip == kChipTypeTarget && ide.ReadFlashType(path, flashType) != 0;
    if (read && QueriesFlashId(flashType[0])) {
        std::uint8_t flashId[kFlashReplyLength] = {};
        ide.ReadFlashId(path, flashId);  // sent for these flash types; its answer is not used
    }
    read = read && ide.ReadBridgeInfo(path, info, kBridgeInfoLength, transferred) > 0 &&
           info[0] == kSignature0 && info[1] == kSignature1;
    if (!read) {
        ui.ProcessMessages();
        return;
    }
    ide.WaitReady(path);

    Version version{};
    std::memcpy(version.data(), info + kVersionByte, version.size());
    const std::string digits = VersionDigits(version);
    char displayLine[kDisplayLineSize] = {};
    std::snprintf(displayLine, sizeof displayLine, "Firmware version: %.2d.%.2d.%.2d.%.2d",
                  version[0], version[1], version[2], version[3]);
    CopyTerminated(VersionText, kVersionTextSize,
                   lab_string_version.wideCaption + u" " + WidenBytes(digits));

    const char* status = nullptr;
    std::uint32_t screen = 0;
    if (version == kNeedsUpdate) {
        btn_upd.enabled = true;
        btn_upd.visible = true;
        TntBtn_upd.enabled = true;
        TntBtn_upd.visible = true;
        screen = kScreenUpdateRequired;
        status = "Status: Update required";
    } else {
        btn_upd.visible = false;
        btn_Exit.visible = true;
        TntBtn_upd.visible = false;
        TntBtn_exit.visible = true;
        const bool upToDate = version == kUpToDate;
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
