/*
 * Carries out the user-interface port with Win32 calls. Timers and device notifications are tied
 * to the main window's handle, so that window must be created before they are requested; message
 * pumping and closing go to the application object instead.
 */
#include "win32/Win32UiHost.h"

#include "win32/UsbNotificationFilter.h"
#include "win32/Win32Application.h"
#include "win32/Win32MainWindow.h"

// The port has its own copies of these Windows constants. Message box styles are passed on
// unconverted, so a differing value must stop the build.
static_assert(MessageBoxStyle::kOk == MB_OK && MessageBoxStyle::kIconError == MB_ICONERROR &&
              MessageBoxStyle::kIconWarning == MB_ICONWARNING &&
              MessageBoxStyle::kTaskModal == MB_TASKMODAL);
static_assert(kWmTimer == WM_TIMER && kWmDeviceChange == WM_DEVICECHANGE);
static_assert(kDbtDeviceArrival == DBT_DEVICEARRIVAL &&
              kDbtDeviceRemoveComplete == DBT_DEVICEREMOVECOMPLETE &&
              kDbtDevNodesChanged == DBT_DEVNODES_CHANGED);

void Win32UiHost::ProcessMessages() {
    application_.ProcessMessages();
}

int Win32UiHost::ShowMessageA(const char* text, const char* caption, std::uint32_t style) {
    return MessageBoxA(nullptr, text, caption, style);
}

int Win32UiHost::ShowMessageW(const char16_t* text, const char16_t* caption, std::uint32_t style) {
    // wchar_t is 16 bits wide on Windows, so a cast is enough and no text is converted.
    return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text),
                       reinterpret_cast<const wchar_t*>(caption), style);
}

void Win32UiHost::DebugOutput(const char* text) {
    OutputDebugStringA(text);
}

bool Win32UiHost::StartTimer(std::uint32_t id, std::uint32_t milliseconds) {
    // Without a callback the timer arrives as WM_TIMER; a running id is restarted.
    return SetTimer(window_.Handle(), id, milliseconds, nullptr) != 0;
}

void Win32UiHost::StopTimer(std::uint32_t id) {
    KillTimer(window_.Handle(), id);
}

NotificationHandle Win32UiHost::RegisterUsbNotification() {
    DEV_BROADCAST_DEVICEINTERFACE_A filter = UsbNotificationFilter();
    // Events reach the window as WM_DEVICECHANGE until the returned handle is passed to
    // UnregisterUsbNotification.
    return RegisterDeviceNotificationA(window_.Handle(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void Win32UiHost::UnregisterUsbNotification(NotificationHandle handle) {
    UnregisterDeviceNotification(handle);
}

void Win32UiHost::CloseMainWindow() {
    application_.Terminate();
}
