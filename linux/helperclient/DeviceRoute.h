// Which way a program reaches the devices: through its own SG_IO port (as root, or where the
// privileged helper is not installed or the system bus cannot be reached), or through the
// helper (as any other user, where it is installed). The choice is made once, at start-up, and
// said in one line on the program's debug channel.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "firewall/HelperDeviceIo.h"
#include "linux/helperclient/BusHelperChannel.h"
#include "linux/helperclient/BusWait.h"
#include "linux/scsi/OpenFailureReport.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"

class DeviceRoute {
public:
    using Say = std::function<void(const std::string& line)>;

    // Opens that fail are reported to `openFailures`; `say` receives the line of the choice
    // and, through the helper, the helper's refusals and lost connections.
    static std::unique_ptr<DeviceRoute> Choose(BusWait& wait, OpenFailureReport& openFailures,
                                               Say say);

    DeviceIo& Io();
    DeviceHolder* Holder();
    bool ThroughHelper() const { return helper_ != nullptr; }

private:
    DeviceRoute() = default;

    std::unique_ptr<SgIoDeviceIo> direct_;
    std::unique_ptr<BusHelperChannel> channel_;
    std::unique_ptr<HelperDeviceIo> helper_;
};
