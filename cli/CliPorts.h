// What the command-line program needs of the platform beyond the core's own ports: the
// standard streams and the terminal, a clock, device hotplug events, held signals, why a
// device could not be opened (platform/OpenFailureReasons.h), the machine's instance lock
// (platform/InstanceLock.h), and the opening of trace files (trace/TraceFileOpener.h). Each has one
// implementation per platform; the tests run on simulated ones, and open traces with the platform's
// in a temporary folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/ImageFile.h"
#include "platform/InstanceLock.h"
#include "platform/OpenFailureReasons.h"
#include "platform/ResourceStore.h"
#include "trace/TraceFileOpener.h"

// The terminal the person at the program sits at, for a question: the controlling terminal
// on Linux (/dev/tty), the console on Windows, whatever standard input and output are.
class Terminal {
public:
    virtual ~Terminal() = default;
    virtual void Write(std::string_view text) = 0;
    // One line typed, without its line end; false at end of input or on error.
    virtual bool ReadLine(std::string& line) = 0;
};

// Standard output and error, and the person's terminal.
class Console {
public:
    virtual ~Console() = default;
    virtual void Out(std::string_view text) = 0;
    virtual void Err(std::string_view text) = 0;
    // Standard error is a terminal: progress is drawn in place there.
    virtual bool ErrorIsTerminal() const = 0;
    // Standard output and standard error are the same file or terminal, so that a line
    // meant for both is written once.
    virtual bool OutputIsError() const = 0;
    // The terminal to ask on, or null when the program has none (a service, cron, a pipe
    // from another machine).
    virtual std::unique_ptr<Terminal> OpenTerminal() = 0;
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
    TraceFileOpener& traceOpener;          // opens the file of --trace
    DeviceHolder* deviceHolder = nullptr;  // keeps the device of an update, where the platform can
    const ImageFiles* imageFiles = nullptr;  // reads --image's file, as the invoking user
};
