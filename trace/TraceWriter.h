// Writes a trace file: the header line when it is created, then one line per event. Lines are
// formed in a buffer of the writer's and reach the file when it is full, and at the latest when
// the writer is finished or destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"
#include "trace/TraceFileOpener.h"
#include "trace/TraceFormat.h"
#include "trace/TraceImage.h"

// One request as the port carried it out.
struct TracedRequest {
    std::string_view path;
    ShareMode share = ShareMode::ReadWrite;
    bool dataIn = true;
    const std::uint8_t* cdb = nullptr;
    std::uint8_t cdbLength = 0;
    std::uint32_t length = 0;  // the transfer length asked for
    std::uint32_t timeoutSeconds = 0;
    bool carriedOut = false;
    std::uint8_t status = 0;
    std::uint32_t transferred = 0;
    std::uint64_t durationUs = 0;
    const std::uint8_t* sense = nullptr;  // the sense area, when the request asked for one
    std::uint32_t senseLength = 0;
    const std::uint8_t* data = nullptr;  // `length` bytes: sent (out) or as left by the port (in)
};

// One snapshot of the disk list: absent when the platform could not list the disks; a member
// whose path could not be read has none.
using TracedDiskList = std::optional<std::vector<std::optional<std::string>>>;

class TraceWriter {
public:
    // Opens `path` through the platform's `opener` (a new file, a pipe or the null device; an
    // existing file only when `existing` says replace) and writes the header. Null, with the
    // reason in `error`, when the path is refused or cannot be created or written. Request
    // data that equal `image` (the firmware the program carries; none when null) at their
    // buffer offset are written as a reference to it; the writer keeps a pointer to it.
    static std::unique_ptr<TraceWriter> Create(TraceFileOpener& opener, const std::string& path,
                                               ExistingTrace existing, const TraceHeader& header,
                                               const TraceImage* image, std::string& error);
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void Open(std::string_view path, ShareMode share, bool opened);
    void Request(const TracedRequest& request);
    void Disks(const TracedDiskList& disks);

    // Writes the buffered lines to the file, as before the program waits: a run that ends
    // there leaves its trace whole up to that point.
    void Flush();

    // Microseconds since the trace was created, the time stamp of its lines.
    std::uint64_t Now() const;

    // What the trace is written to: a file (with its mode), a pipe, the null device.
    const TraceTarget& Target() const { return target_; }

    // Writes what is buffered and closes the file. False, with the reason, when a line could
    // not be written; the trace is then incomplete. Later events are dropped.
    bool Finish(std::string& error);

private:
    TraceWriter(std::unique_ptr<TraceOutput> output, const TraceTarget& target, std::string path,
                const TraceImage* image);
    // The image offset `request`'s data are a reference to, when they equal the image there.
    std::optional<std::uint32_t> ImageReference(const TracedRequest& request) const;
    // Room for a line of at most `size` characters; EndLine takes the line's end.
    char* StartLine(std::size_t size);
    void EndLine(char* end);

    std::unique_ptr<TraceOutput> output_;
    TraceTarget target_;
    std::string path_;
    const TraceImage* image_;
    std::string imageDigest_;  // the image's digest in hexadecimal
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::string writeError_;  // the first write's failure; empty while there is none
};
