// The message map and the device-change auto-refresh: a device change (re)starts a 500 ms
// timer, and its tick runs the refresh, so a burst of changes leads to one refresh.
#include "ui/RefreshInProgress.h"
#include "ui/fwupdate_main.h"

void TForm1::Dispatch(Message& message) {
    switch (message.Msg) {
        case kWmTimer:
            OnRefreshTimer(message);
            break;
        case kWmDeviceChange:
            OnDeviceChange(message);
            break;
        default:
            ++inheritedMessages_;  // the inherited handling of the form
            break;
    }
}

void TForm1::RegisterUsbNotification() {
    NotifyHandle = ports_.ui.RegisterUsbNotification();
}

void TForm1::OnDeviceChange(Message& message) {
    const std::uintptr_t event = message.WParam;
    if (event != kDbtDeviceRemoveComplete && event != kDbtDevNodesChanged) {
        return;
    }
    if (event == kDbtDeviceRemoveComplete) {
        UpdateBusy = 0;
    }
    if (UpdateBusy == 0) {
        ports_.ui.StopTimer(kRefreshTimerId);
        ports_.ui.StartTimer(kRefreshTimerId, kRefreshDelayMs);
    }
}

void TForm1::OnRefreshTimer(Message& message) {
    if (message.WParam != kRefreshTimerId) {
        return;
    }
    ports_.ui.StopTimer(kRefreshTimerId);
    if (RefreshInProgress::Depth() >= kMaxNestedRefreshes) {
        // A tick in the pump of a refresh that is itself nested that deep: refresh again
        // once the outer refreshes have returned, instead of nesting without bound.
        ports_.ui.StartTimer(kRefreshTimerId, kRefreshDelayMs);
        return;
    }
    btn_RefreshClick(&btn_Refresh);
}
