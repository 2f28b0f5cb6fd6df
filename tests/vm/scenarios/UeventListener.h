// The kernel's device events as they are raised (netlink, kernel group), for the scenarios'
// own record of what a plug or unplug produced.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "linux/scsi/UniqueFd.h"

struct KernelUevent {
    std::string action;
    std::string devpath;
    std::string subsystem;
    std::string devtype;
    std::chrono::steady_clock::time_point at;

    std::string Text() const;  // "remove usb/usb_device"
};

class UeventListener {
public:
    bool Open();
    int fd() const { return fd_.get(); }
    // The next event, waiting at most `timeout`.
    std::optional<KernelUevent> Next(std::chrono::milliseconds timeout);
    // Every event that arrives within `quiet` of the previous one (or of the call).
    std::vector<KernelUevent> DrainUntilQuiet(std::chrono::milliseconds quiet);

private:
    UniqueFd fd_;
};
