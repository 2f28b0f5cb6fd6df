// The window's user-interface port in the demo: the Qt port, except that the device
// notifications come from the simulated devices only, not from the machine's own hotplug
// events.
#pragma once

#include "linux/qt/QtUiHost.h"

class DemoUiHost : public QtUiHost {
public:
    using QtUiHost::QtUiHost;

    NotificationHandle RegisterUsbNotification() override { return &registration_; }
    void UnregisterUsbNotification(NotificationHandle /*handle*/) override {}

private:
    int registration_ = 0;
};
