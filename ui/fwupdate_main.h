// The main window: its controls as plain state built from the layout table, the device list
// it owns, and every operation that runs on it (status screens, refresh, version check,
// update and exit commands, device-change and timer handling). A view mirrors this state
// into real widgets whenever messages are pumped and sends clicks, timer ticks and device
// events back to the handlers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/OpenFailureReasons.h"
#include "platform/ResourceStore.h"
#include "platform/UiHost.h"
#include "platform/WindowMessages.h"
#include "resources/WindowLayout.h"
#include "ui/FormView.h"
#include "ui/RefreshResult.h"

inline constexpr std::size_t kDeviceTableRows = 128;
inline constexpr std::size_t kInterfacePathSize = 257;  // 256 characters and the terminator
inline constexpr std::size_t kVersionTextSize = 80;     // wide characters, terminator included

inline constexpr std::uint32_t kRefreshTimerId = 101;
inline constexpr std::uint32_t kRefreshDelayMs = 500;

struct VersionCheckResult;

struct DeviceEntry {
    char InterfacePath[kInterfacePathSize];
};

// Font style bits and the colour that the refresh resets on pnl_Descript_5.
namespace FontStyle {
inline constexpr std::uint8_t kBold = 0x01;
inline constexpr std::uint8_t kItalic = 0x02;
inline constexpr std::uint8_t kUnderline = 0x04;
inline constexpr std::uint8_t kStrikeOut = 0x08;
}  // namespace FontStyle
inline constexpr std::uint32_t kColorWindowText = 0xFF000008;  // the system colour clWindowText

// A control's run-time state. Wide controls keep their caption as UTF-16; the 8-bit
// controls (panels, VCL buttons, the combo box) keep theirs as bytes.
struct Control {
    const ControlLayout* layout = nullptr;
    std::u16string wideCaption;
    std::string caption;
    bool visible = true;
    bool enabled = true;
    std::uint8_t fontStyle = 0;
    std::uint32_t fontColor = kColorWindowText;
};

struct ComboBox : Control {
    std::vector<std::string> items;
    int itemIndex = -1;
};

struct StatusGroup {
    const ScreenLayout* layout = nullptr;
    int left = 0, top = 0;
    bool visible = false;
    std::array<std::u16string, kRowsPerScreen> rows;  // captions, top to bottom
};

// The platform ports the form works through.
struct Ports {
    DeviceIo& io;
    DiskInterfaces& disks;
    ResourceStore& resources;
    UiHost& ui;
    FormView* view = nullptr;        // the window showing the form, where there is one
    DeviceHolder* holder = nullptr;  // keeps the device of an update, where the platform can
    const OpenFailureReasons* openFailures = nullptr;  // why a device would not open, where known
};

class TForm1 {
public:
    // Sets Form1, builds the controls from the layout, places the status groups and runs the
    // first refresh; the window is not visible yet.
    explicit TForm1(const Ports& ports);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // OnCreate: registers for device notifications and sets the window caption.
    void FormCreate(void* sender);

    // The message map: timer and device-change messages go to the form's handlers, every
    // other message to the inherited handling.
    void Dispatch(Message& message);

    // Published event handlers.
    void btn_RefreshClick(void* sender);
    void btn_updClick(void* sender);
    void TntBtn_updClick(void* sender);
    void btn_ExitClick(void* sender);
    void TntBtn_exitClick(void* sender);

    // Operations.
    void ShowScreen(std::uint32_t screenId);  // a screenId above 8 shows screen 0
    void CheckFirmwareVersion();
    void RegisterUsbNotification();
    void OnDeviceChange(Message& message);
    void OnRefreshTimer(Message& message);

    // State read by views and tests.
    Control& ControlById(ControlId id);
    const Control& ControlById(ControlId id) const;
    StatusGroup& Group(std::uint32_t screenId);  // screenId 0..8; a larger one means 0
    const StatusGroup& Group(std::uint32_t screenId) const;
    std::uint32_t VisibleScreen() const;  // the visible group's ScreenId
    const std::u16string& Caption() const { return caption_; }
    // What the latest refresh and the version checks since found (ui/RefreshResult.h).
    const RefreshResult& LastRefresh() const { return lastRefresh_; }
    const Ports& ports() const { return ports_; }
    // Messages that reached the inherited handling.
    int InheritedMessages() const { return inheritedMessages_; }

    // The controls of the layout, by name, in creation order; ControlById reaches the same
    // objects.
    Control lab_string_version;
    Control lab_String_MultipleAttach;
    Control lab_String_Warring;
    ComboBox cbb_DeviceList;
    Control btn_Refresh;
    Control pnl_Descript_2;
    Control pnl_Descript_1;
    Control btn_Exit;
    Control pnl_Descript_3;
    Control btn_upd;
    Control pnl_Descript_4;
    Control pnl_Descript_5;
    Control TntBtn_upd;
    Control TntBtn_exit;

    NotificationHandle NotifyHandle = nullptr;
    DeviceEntry DeviceTable[kDeviceTableRows] = {};
    std::uint8_t CurrentChip = 0;
    std::int32_t DeviceCount = 0;

private:
    // The verdict of a check on the disk at `path`, in the refresh's result.
    void RecordCheck(const char* path, const VersionCheckResult& check, bool openRefused);

    Ports ports_;
    RefreshResult lastRefresh_;
    std::array<Control*, kControlCount> controls_{};  // by ControlId
    std::array<StatusGroup, kScreenCount> groups_;
    std::u16string caption_;
    int inheritedMessages_ = 0;
};

// Creates the main form as the application does: the constructor (first refresh included),
// then the OnCreate handler FormCreate.
std::unique_ptr<TForm1> CreateMainForm(const Ports& ports);

// Process-wide state shared by the window's operations.
extern TForm1* Form1;
extern std::int32_t UpdateBusy;
extern char16_t VersionText[kVersionTextSize];
