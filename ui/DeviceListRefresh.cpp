// The device-list refresh: finds the bridges, lists them and leads the window to the
// no-device, several-devices or version screen.
#include "ui/DeviceListRefresh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/ChipCodeTable.h"
#include "ui/NotingUiHost.h"
#include "ui/RefreshInProgress.h"
#include "ui/TextConversion.h"
#include "ui/TwinButtons.h"

namespace {

constexpr std::uint8_t kInclude1394 = 1;
constexpr std::uint32_t kWarningBoxStyle =
    MessageBoxStyle::kTaskModal | MessageBoxStyle::kIconWarning;
// The range runs from the space to the tilde, so control characters and DEL fall outside it.
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
constexpr char kUnprintableShownAs = '?';
constexpr std::size_t kTooManyDevicesTextSize = 64;

// Changes ASCII letters only, whatever the locale, and stops at the first zero or at the slot's
// end. BusOf needs this, as its searches tell upper from lower case.
void LowerCaseInPlace(PathSlot& path) {
    for (char& c : path) {
        if (c == '\0') {
            break;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

// The order decides when a path holds both words: "sbp2" wins over "scsi". A path with neither is
// taken as USB, so that answer also covers paths of an unknown form.
DiskBus BusOf(const char* lowerCasePath) {
    if (std::strstr(lowerCasePath, "sbp2") != nullptr) {
        return DiskBus::Ieee1394;
    }
    if (std::strstr(lowerCasePath, "scsi") != nullptr) {
        return DiskBus::Uasp;
    }
    return DiskBus::Usb;
}

const char* PrefixOf(const char* lowerCasePath) {
    return BusPrefix(BusOf(lowerCasePath));
}

// The label as text: read up to its first zero and never beyond its 24 bytes. INQUIRY text
// is printable ASCII; anything else a device sends is shown as '?'.
std::string LabelText(const std::uint8_t (&label)[kDeviceLabelSize]) {
    std::string text;
    for (const std::uint8_t byte : label) {
        if (byte == 0) {
            break;
        }
        // A byte of 0x80 or above fails one of the two bounds below whether char is signed or not:
        // 0xC0 is either -64, under the first, or 192, over the last.
        const char c = static_cast<char>(byte);
        text.push_back(c >= kFirstPrintable && c <= kLastPrintable ? c : kUnprintableShownAs);
    }
    return text;
}

// Follows the same rule as LowerCaseInPlace, so rows made from candidates and rows made by the
// listing spell their paths alike.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Without a record of open failures the reason is empty.
std::string OpenFailureReason(const Ports& ports, const std::string& path) {
    return ports.openFailures != nullptr ? ports.openFailures->ReasonFor(path) : std::string();
}

// The row of a disk the listing examined. A listed disk of a family the tool updates waits
// for the version check; one of another family is known already.
DiskRow ExaminedRow(const Ports& ports, const char* lowerCasePath, const std::string& label,
                    std::uint8_t chipType, int listedRow, bool openRefused) {
    DiskRow row;
    row.path = lowerCasePath;
    row.bus = BusOf(lowerCasePath);
    row.label = label;
    row.listedRow = listedRow;
    row.chipType = chipType;
    // The bound is checked before the table is indexed; a type outside it leaves chipNumber at its
    // default.
    if (chipType != kChipTypeNone && chipType < kChipCodeRows) {
        row.chipNumber = ChipCodeTable[chipType];
    }
    // Being listed outranks a refused open: a disk whose chip was identified is judged by its
    // family even if an open was refused on the way. A disk that is neither listed nor refused
    // keeps the default verdict.
    if (listedRow >= 0) {
        row.verdict = FindBridgeFamily(chipType) != nullptr ? DiskVerdict::NotChecked
                                                            : DiskVerdict::NotThisFamily;
    } else if (openRefused) {
        row.verdict = DiskVerdict::CannotOpen;
        row.reason = OpenFailureReason(ports, row.path);
    }
    return row;
}

// Every disk discovery sent commands to, in its order: those it kept with what the listing
// found (`examined`, in the same order), the others as discovery left them.
std::vector<DiskRow> LookedAt(const Ports& ports, const std::vector<CandidateDisk>& candidates,
                              std::vector<DiskRow> examined) {
    // Merges two lists that must be in the same order. With candidates A (kept), B (not kept) and
    // C (kept) and examined rows a and c, the result is a, a new row for B, c. If the listing
    // stopped after a, then C gets a new row marked NotChecked.
    std::vector<DiskRow> rows;
    rows.reserve(candidates.size());
    std::size_t next = 0;
    for (const CandidateDisk& candidate : candidates) {
        if (candidate.kept && next < examined.size()) {
            rows.push_back(std::move(examined[next++]));
            continue;
        }
        DiskRow row;
        row.path = Lower(candidate.path);
        row.bus = BusOf(row.path.c_str());
        // Kept but not examined: the listing stopped at the table's end before it.
        row.verdict = candidate.kept          ? DiskVerdict::NotChecked
                      : candidate.openRefused ? DiskVerdict::CannotOpen
                                              : DiskVerdict::NotThisFamily;
        if (row.verdict == DiskVerdict::CannotOpen) {
            // Asked with the candidate's own spelling, not with the lowered one in row.path.
            row.reason = OpenFailureReason(ports, candidate.path);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int IndexOfPath(const RefreshResult& result, std::string_view path) {
    for (std::size_t i = 0; i < result.disks.size(); ++i) {
        if (result.disks[i].path == path) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// This box goes to the form's own UI port and not through the NotingUiHost that identification
// uses, so its note is added here by hand.
void ShowTooManyDevicesBox(UiHost& ui, RefreshResult* result) {
    char text[kTooManyDevicesTextSize] = {};
    std::snprintf(text, sizeof text, kTooManyDevicesFormat, static_cast<int>(kDeviceTableRows));
    if (result != nullptr) {
        result->notes.push_back(std::string(kTooManyDevicesTitle) + ": " + text);
    }
    ui.ShowMessageA(text, kTooManyDevicesTitle, kWarningBoxStyle);
}

}  // namespace

const char* BusPrefix(DiskBus bus) {
    switch (bus) {
        case DiskBus::Ieee1394:
            return kPrefix1394;
        case DiskBus::Uasp:
            return kPrefixUasp;
        case DiskBus::Usb:
            break;
    }
    return kPrefixUsb;
}

std::string DeviceListItem(const char* lowerCasePath,
                           const std::uint8_t (&label)[kDeviceLabelSize]) {
    return PrefixOf(lowerCasePath) + LabelText(label);
}

// Examines the paths in order and returns how many were listed. Item i of the list box and row i
// of DeviceTable belong to the same device, which the version check and the later screens can
// build on. `result` may be null; otherwise it gets one row for each path examined, listed or not.
int ListDevices(TForm1& form, IDEAccess& ide, ChipIdentifier& chips, std::span<PathSlot> paths,
                int count, RefreshResult* result) {
    // A negative count becomes zero, and one beyond the span is cut to it.
    const std::size_t pathCount =
        std::min(static_cast<std::size_t>(std::max(count, 0)), paths.size());
    std::uint8_t inquiry[kInquiryLength] = {};
    std::uint8_t label[kDeviceLabelSize] = {};
    form.cbb_DeviceList.items.clear();
    std::size_t listed = 0;
    for (std::size_t j = 0; j < pathCount; ++j) {
        // Checked before the next path is examined, so a table that is exactly full raises no box
        // unless another path remains. It also keeps the index into DeviceTable in range.
        if (listed == kDeviceTableRows) {
            ShowTooManyDevicesBox(form.ports().ui, result);
            break;
        }
        PathSlot& path = paths[j];
        path.back() = '\0';  // a path always ends inside its slot
        LowerCaseInPlace(path);
        // The difference in this counter shows whether an open was refused for this path. It
        // covers the INQUIRY and the chip identification, as btn_RefreshClick gives both the same
        // IDEAccess.
        const std::uint32_t refusedBefore = ide.RefusedOpens();

        // A device whose INQUIRY fails gets an empty label, not the previous device's.
        std::fill(std::begin(inquiry), std::end(inquiry), std::uint8_t{0});
        if (ide.Inquiry(path.data(), inquiry, kInquiryLength) != 0) {
            std::memcpy(label, inquiry + kDeviceLabelOffset, kDeviceLabelSize);
        } else {
            std::fill(std::begin(label), std::end(label), std::uint8_t{0});
        }

        // The row is filled before the chip is known, and `listed` moves on only for a recognized
        // one, so the next path overwrites the row of an unlisted device. When nothing is listed,
        // row 0 is left with the last path examined.
        DeviceEntry& row = form.DeviceTable[listed];
        const std::string_view text = TerminatedView(path.data(), path.size());
        std::memcpy(row.InterfacePath, text.data(), text.size());
        row.InterfacePath[text.size()] = '\0';

        form.CurrentChip = chips.GetChipType(path.data());
        const bool listedNow = form.CurrentChip != kChipTypeNone;
        if (listedNow) {
            form.cbb_DeviceList.items.push_back(DeviceListItem(path.data(), label));
            ++listed;
        }
        if (result != nullptr) {
            // `listed` has been raised by now, so the row just added is one less: 0 for the first
            // device.
            result->disks.push_back(ExaminedRow(form.ports(), path.data(), LabelText(label),
                                                form.CurrentChip,
                                                listedNow ? static_cast<int>(listed) - 1 : -1,
                                                ide.RefusedOpens() != refusedBefore));
        }
    }
    return static_cast<int>(listed);
}

// Selects the row while its version is checked, then goes back to row 0, not to whatever was
// selected before.
void CheckListedDevice(TForm1& form, int listedRow) {
    form.cbb_DeviceList.itemIndex = listedRow;
    form.CheckFirmwareVersion();
    form.cbb_DeviceList.itemIndex = 0;
}

// Runs from a click and from the refresh timer. It resets the window, looks for disks, lists those
// with a known chip and ends on one of three screens. Zero listed devices do not mean the
// no-device screen: that one is for discovery finding no path, while zero or one listed device
// goes on to CheckFirmwareVersion.
void TForm1::btn_RefreshClick(void* /*sender*/) {
    const RefreshInProgress refreshing;  // UPDATE clicks during the refresh are ignored
    UiHost& ui = ports_.ui;
    ShowScreen(kScreenInitial);

    for (Control* text :
         {&pnl_Descript_1, &pnl_Descript_2, &pnl_Descript_3, &pnl_Descript_4, &pnl_Descript_5}) {
        text->caption.clear();
    }
    pnl_Descript_5.fontStyle = 0;
    pnl_Descript_5.fontColor = kColorWindowText;

    ExitButtons(*this).Show(false);
    UpdateButtons(*this).Enable(false);

    std::array<PathSlot, kPathSlotCount> paths{};
    IDEAccess ide(ports_.io);
    DeviceDiscovery discovery(ide, ports_.disks);
    std::vector<CandidateDisk> candidates;
    // DeviceCount is the number of paths found, which may exceed the number listed. The clamp
    // turns a negative answer into no device and keeps the count within the slots.
    DeviceCount = std::clamp(discovery.FindDevices(paths, kInclude1394, &candidates), 0,
                             static_cast<int>(kPathSlotCount));

    // The result is the form's once the list is built, before the screens that follow pump.
    RefreshResult result;
    int listed = 0;
    if (DeviceCount != 0) {
        // The wrapper works on result.notes, so `result` may move to lastRefresh_ only after
        // ListDevices has returned.
        NotingUiHost noting(ui, result.notes);  // the boxes identification opens
        ChipIdentifier chips(ide, noting);
        listed = ListDevices(*this, ide, chips, paths, DeviceCount, &result);
        cbb_DeviceList.enabled = true;
        // An empty item gives the index 0 set below something to select.
        if (listed == 0) {
            cbb_DeviceList.items.emplace_back();
        }
        cbb_DeviceList.itemIndex = 0;
        result.disks = LookedAt(ports_, candidates, std::move(result.disks));

        if (listed >= 2) {
            result.choice = RefreshChoice::SeveralDevices;
            lastRefresh_ = std::move(result);
            UpdateButtons(*this).Show(false);
            ShowScreen(kScreenMultipleAttach);
            pnl_Descript_2.caption = "Multiple USB drives are attached.";
            pnl_Descript_3.caption = "Please disconnect all devices.";
            pnl_Descript_4.caption = "except the one that needs to be updated.";
        } else {
            result.choice = RefreshChoice::CheckedOne;
            // Looked up after LookedAt, which shifts positions: if the first candidate was not
            // kept and the second was listed, the disk moves from index 0 to 1. With nothing
            // listed, the path sought is the last one examined, which ListDevices left in row 0.
            result.checkedDisk = IndexOfPath(
                result, TerminatedView(DeviceTable[0].InterfacePath, kInterfacePathSize));
            lastRefresh_ = std::move(result);
            CheckFirmwareVersion();
        }
    } else {
        result.disks = LookedAt(ports_, candidates, {});
        result.choice = RefreshChoice::NoDevice;
        lastRefresh_ = std::move(result);
        UpdateButtons(*this).Show(false);
        ShowScreen(kScreenNoDevice);
        pnl_Descript_3.caption = "No compatible USB device were found.";
        pnl_Descript_4.caption = "Please plug a compatible USB device.";
        // ListDevices, which clears the list, does not run on this branch, so the items of an
        // earlier refresh are replaced here.
        cbb_DeviceList.items.assign(1, kNoDeviceItem);
        cbb_DeviceList.itemIndex = 0;
        cbb_DeviceList.enabled = false;
    }

    // The box comes last, when the screen, the captions and lastRefresh_ are complete, because
    // handlers run by its message loop may read or replace them. The test uses the local count,
    // which a nested refresh cannot change, unlike DeviceCount.
    if (listed >= 2) {
        // Copies: the box's message loop may run handlers of the window.
        const std::u16string text = lab_String_MultipleAttach.wideCaption;
        const std::u16string title = lab_String_Warring.wideCaption;
        ui.ShowMessageW(text.c_str(), title.c_str(), kWarningBoxStyle);
    }
}
