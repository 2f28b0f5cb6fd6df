// The device I/O port of a program that reaches the devices through the privileged helper:
// each open, request and close of the command layer goes to the helper as one call, which it
// judges and carries out on the device; the update session is the port's device hold. Requests
// the helper refuses fail as requests the device did not carry out, with the reason reported.
//
// Open only notes the path: the helper opens it with the request that follows, and an open it
// cannot make fails that request. OpenAndPassThrough reports such an open as not made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "firewall/HelperChannel.h"
#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"

class HelperDeviceIo : public DeviceIo, public DeviceHolder {
public:
    using Report = std::function<void(const std::string& line)>;
    using Sleeper = std::function<void(std::uint32_t milliseconds)>;
    using OpenFailed = std::function<void(const char* path, int error)>;

    // `report` receives one line (with its line end) for each refusal and each time the
    // helper cannot be reached; `sleep` is the platform's sleep; `openFailed`, when given,
    // hears of each open the helper's port could not make, with why (an errno value, 0 when
    // the helper did not say).
    HelperDeviceIo(HelperChannel& channel, Sleeper sleep, Report report,
                   OpenFailed openFailed = {});

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    bool OpenAndPassThrough(const char* path, ShareMode share, PassThroughDirect& request,
                            bool& opened) override;
    void Sleep(std::uint32_t milliseconds) override { sleep_(milliseconds); }

    // The update's session with the helper; refused, it refuses the update.
    DeviceHoldResult Hold(const char* path) override;
    void Release(const char* path) override;

private:
    void Refused(std::string_view path, const FirewallVerdict& verdict);
    bool Send(std::string_view path, ShareMode share, PassThroughDirect& request, bool& opened);

    HelperChannel& channel_;
    Sleeper sleep_;
    Report report_;
    OpenFailed openFailed_;
    DeviceHandle next_ = 1;
    DeviceHandle open_ = kInvalidDeviceHandle;  // the device noted for the next request
    std::string openPath_;
    ShareMode openShare_ = ShareMode::ReadWrite;
    bool sent_ = false;  // the request on it went out, and the helper closed it
};
