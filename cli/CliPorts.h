// What the command-line program needs of the platform beyond the core's own ports: the
// terminal and its streams, a clock, device hotplug events, held signals, why a device could
// not be opened, and the machine's instance lock (platform/InstanceLock.h). Each has one
// implementation per platform and a simulated one for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/ImageFile.h"
#include "platform/InstanceLock.h"
#include "platform/ResourceStore.h"

// Standard output and error, standard input, and whether they are a terminal.
class Console {
public:
    virtual ~Console() = default;
    virtual void Out(std::string_view text) = 0;
    virtual void Err(std::string_view text) = 0;
    // One line from standard input without its line end; false at end of input or on error.
    virtual bool ReadLine(std::string& line) = 0;
    virtual bool InputIsTerminal() const = 0;
    virtual bool OutputIsTerminal() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(std::uint32_t milliseconds) = 0;
};

// Device events (a USB device or disk added or removed), as the window receives them.
class HotplugEvents {
public:
    virtual ~HotplugEvents() = default;
    // Starts listening; false when the platform cannot deliver events.
    virtual bool Start() = 0;
    // Waits up to `timeoutMs` for the next event; true when one came. Events that arrive
    // together may be reported by one call.
    virtual bool WaitForEvent(std::uint32_t timeoutMs) = 0;
};

// Interrupt and hang-up signals held back while a write to a bridge runs: a half-written
// bridge is worse than a finished one.
class SignalHold {
public:
    virtual ~SignalHold() = default;
    virtual void Hold() = 0;
    // Ends the hold; true when a signal arrived while it lasted.
    virtual bool Release() = 0;
};

// Why the platform could not open a device path, as a person reads it; empty when unknown.
class OpenFailureReasons {
public:
    virtual ~OpenFailureReasons() = default;
    virtual std::string ReasonFor(std::string_view interfacePath) const = 0;
};

struct CliPorts {
    DeviceIo& io;
    DiskInterfaces& disks;
    ResourceStore& resources;
    Console& console;
    Clock& clock;
    HotplugEvents& hotplug;
    SignalHold& signals;
    const OpenFailureReasons& openFailures;
    InstanceLock& lock;
    DeviceHolder* deviceHolder = nullptr;  // keeps the device of an update, where the platform can
    const ImageFiles* imageFiles = nullptr;  // reads --image's file, as the invoking user
};
