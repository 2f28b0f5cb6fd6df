// The trace file: JSON Lines, a header line and then one line per event (an open, a request,
// a disk list), in the order the tool made them. docs/trace-format.md describes every field.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kTraceFormatName = "korvant-fwupdate-trace";
// The version written. Version 2 writes request data that equal the carried firmware image as a
// reference to it; a reader still takes version 1, whose data are all hexadecimal.
inline constexpr std::uint32_t kTraceFormatVersion = 2;
inline constexpr std::uint32_t kTraceFormatOldestVersion = 1;

// Event names, the value of the "event" field.
inline constexpr const char* kTraceEventOpen = "open";
inline constexpr const char* kTraceEventRequest = "request";
inline constexpr const char* kTraceEventDisks = "disks";

// What the header says of the run.
struct TraceHeader {
    std::string program;         // e.g. "korvant-fwupdate-cli"
    std::string programVersion;  // e.g. "1.0.0"
    std::string platform = TracePlatformName();

    static std::string TracePlatformName();
};
