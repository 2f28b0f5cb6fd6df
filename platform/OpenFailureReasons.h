// Why the platform could not open a device path, as a person reads it ("permission denied
// (start the tool as root, or install its udev rule)"); empty when the port does not know.
// A port may offer it beside its DeviceIo; the refresh then names the reason in its result.
#pragma once

#include <string>
#include <string_view>

class OpenFailureReasons {
public:
    virtual ~OpenFailureReasons() = default;
    virtual std::string ReasonFor(std::string_view interfacePath) const = 0;
};
