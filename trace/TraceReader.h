// Reads a trace file back: the header and every event, checked field by field. Any line that
// is not what the writer writes is refused with its line number and what is wrong with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"
#include "trace/TraceFormat.h"
#include "trace/TraceImage.h"
#include "trace/TraceWriter.h"

struct TraceEvent {
    enum class Kind : std::uint8_t { Open, Request, Disks };
    Kind kind = Kind::Open;
    std::size_t line = 0;  // counted from 1, the header being line 1
    std::uint64_t timeUs = 0;

    // Open and Request.
    std::string path;
    ShareMode share = ShareMode::ReadWrite;
    bool opened = false;  // Open

    // Request.
    bool dataIn = true;
    std::vector<std::uint8_t> cdb;
    std::uint32_t length = 0;
    std::uint32_t timeoutSeconds = 0;
    bool carriedOut = false;
    std::uint8_t status = 0;
    std::uint32_t transferred = 0;
    std::uint64_t durationUs = 0;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> data;

    // Disks.
    TracedDiskList disks;
};

struct Trace {
    std::string name;  // the file name, for messages
    TraceHeader header;
    std::string started;
    std::vector<TraceEvent> events;
};

// The largest trace file read: many times the trace of an update.
inline constexpr std::size_t kMaxTraceFileSize = 256u * 1024 * 1024;

// Parses the text of a trace; `name` stands for it in messages ("<name> line 4: ..."). The data a
// version 2 trace refers to are taken from `image`, the firmware the reading program carries
// (none when null): a reference to an image of another digest refuses the trace, naming it.
bool ParseTrace(std::string_view text, std::string name, const TraceImage* image, Trace& trace,
                std::string& error);

// Reads and parses a trace file.
bool ReadTraceFile(const std::string& path, const TraceImage* image, Trace& trace,
                   std::string& error);
