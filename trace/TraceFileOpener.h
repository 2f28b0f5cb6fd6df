// The port that opens a trace's file, and the stream of bytes a trace is written to. Each
// platform has one (linux/trace/LinuxTraceFileOpener.h, win32/Win32TraceFileOpener.h): it
// opens the path once, without following a link at its last component, and judges what it
// opened by the open handle (trace/TraceTarget.h), never by what the path named before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "trace/TraceTarget.h"

class TraceOutput {
public:
    virtual ~TraceOutput() = default;
    // Writes all `size` bytes; false, with the system's reason, when they could not be.
    virtual bool Write(const char* data, std::size_t size, std::string& error) = 0;
    // Closes the stream; false, with the reason, when what was written may be lost.
    virtual bool Close(std::string& error) = 0;
};

// What a trace was opened on.
struct TraceTarget {
    TraceTargetKind kind = TraceTargetKind::Other;
    std::optional<std::uint32_t> mode;  // a file's permission bits, where the platform has them
};

struct OpenedTrace {
    std::unique_ptr<TraceOutput> output;  // null when the path was refused or not opened
    TraceTarget target;
    std::string error;  // why not, then
};

class TraceFileOpener {
public:
    virtual ~TraceFileOpener() = default;
    // Opens `path` for a trace: creates a new file (mode 0600 where the platform has modes),
    // or opens a pipe or the null device; empties an existing file only with
    // ExistingTrace::Replace. Anything else is refused with one message, untouched.
    virtual OpenedTrace Open(const std::string& path, ExistingTrace existing) = 0;
};
