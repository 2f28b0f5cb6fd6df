// The device-list refresh: finds the bridges, lists them and leads the window to the
// no-device, several-devices or version screen.
#include "ui/DeviceListRefresh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/RefreshInProgress.h"
#include "ui/TextConversion.h"
#include "ui/TwinButtons.h"

namespace {

constexpr std::uint8_t kInclude1394 = 1;
constexpr std::uint32_t kWarningBoxStyle =
    MessageBoxStyle::kTaskModal | MessageBoxStyle::kIconWarning;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
constexpr char kUnprintableShownAs = '?';
constexpr std::size_t kTooManyDevicesTextSize = 64;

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

const char* PrefixOf(const char* lowerCasePath) {
    if (std::strstr(lowerCasePath, "sbp2") != nullptr) {
        return kPrefix1394;
    }
    if (std::strstr(lowerCasePath, "scsi") != nullptr) {
        return kPrefixUasp;
    }
    return kPrefixUsb;
}

void ShowTooManyDevicesBox(UiHost& ui) {
    char text[kTooManyDevicesTextSize] = {};
    std::snprintf(text, sizeof text, kTooManyDevicesFormat, static_cast<int>(kDeviceTableRows));
    ui.ShowMessageA(text, kTooManyDevicesTitle, kWarningBoxStyle);
}

}  // namespace

std::string DeviceListItem(const char* lowerCasePath,
                           const std::uint8_t (&label)[kDeviceLabelSize]) {
    std::string item = PrefixOf(lowerCasePath);
    // The label is read up to its first zero and never beyond its 24 bytes. INQUIRY text
    // is printable ASCII; anything else a device sends is shown as '?'.
    for (const std::uint8_t byte : label) {
        if (byte == 0) {
            break;
        }
        const char c = static_cast<char>(byte);
        item.push_back(c >= kFirstPrintable && c <= kLastPrintable ? c : kUnprintableShownAs);
    }
    return item;
}

int ListDevices(TForm1& form, IDEAccess& ide, ChipIdentifier& chips, std::span<PathSlot> paths,
                int count) {
    const std::size_t pathCount =
        std::min(static_cast<std::size_t>(std::max(count, 0)), paths.size());
    std::uint8_t inquiry[kInquiryLength] = {};
    std::uint8_t label[kDeviceLabelSize] = {};
    form.cbb_DeviceList.items.clear();
    std::size_t listed = 0;
    for (std::size_t j = 0; j < pathCount; ++j) {
        if (listed == kDeviceTableRows) {
            ShowTooManyDevicesBox(form.ports().ui);
            break;
        }
        PathSlot& path = paths[j];
        path.back() = '\0';  // a path always ends inside its slot
        LowerCaseInPlace(path);

        // A device whose INQUIRY fails gets an empty label, not the previous device's.
        std::fill(std::begin(inquiry), std::end(inquiry), std::uint8_t{0});
        if (ide.Inquiry(path.data(), inquiry, kInquiryLength) != 0) {
            std::memcpy(label, inquiry + kDeviceLabelOffset, kDeviceLabelSize);
        } else {
            std::fill(std::begin(label), std::end(label), std::uint8_t{0});
        }

        DeviceEntry& row = form.DeviceTable[listed];
        const std::string_view text = TerminatedView(path.data(), path.size());
        std::memcpy(row.InterfacePath, text.data(), text.size());
        row.InterfacePath[text.size()] = '\0';

        form.CurrentChip = chips.GetChipType(path.data());
        if (form.CurrentChip == kChipTypeNone) {
            continue;
        }
        form.cbb_DeviceList.items.push_back(DeviceListItem(path.data(), label));
        ++listed;
    }
    return static_cast<int>(listed);
}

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
    DeviceCount =
        std::clamp(discovery.FindDevices(paths, kInclude1394), 0, static_cast<int>(kPathSlotCount));

    int listed = 0;
    if (DeviceCount != 0) {
        ChipIdentifier chips(ide, ui);
        listed = ListDevices(*this, ide, chips, paths, DeviceCount);
        cbb_DeviceList.enabled = true;
        if (listed == 0) {
            cbb_DeviceList.items.emplace_back();
        }
        cbb_DeviceList.itemIndex = 0;

        if (listed >= 2) {
            UpdateButtons(*this).Show(false);
            ShowScreen(kScreenMultipleAttach);
            pnl_Descript_2.caption = "Multiple USB drives are attached.";
            pnl_Descript_3.caption = "Please disconnect all devices.";
            pnl_Descript_4.caption = "except the one that needs to be updated.";
        } else {
            CheckFirmwareVersion();
        }
    } else {
        UpdateButtons(*this).Show(false);
        ShowScreen(kScreenNoDevice);
        pnl_Descript_3.caption = "No compatible USB device were found.";
        pnl_Descript_4.caption = "Please plug a compatible USB device.";
        cbb_DeviceList.items.assign(1, kNoDeviceItem);
        cbb_DeviceList.itemIndex = 0;
        cbb_DeviceList.enabled = false;
    }

    if (listed >= 2) {
        // Copies: the box's message loop may run handlers of the window.
        const std::u16string text = lab_String_MultipleAttach.wideCaption;
        const std::u16string title = lab_String_Warring.wideCaption;
        ui.ShowMessageW(text.c_str(), title.c_str(), kWarningBoxStyle);
    }
}
