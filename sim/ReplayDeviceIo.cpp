/*
 * Answers device calls from a recorded trace instead of hardware. Open, PassThrough and
 * GetPresentDisks each take the next event through Next(), which also checks its kind; the first
 * two then compare its fields with the call and give back the recorded outcome. Any difference
 * goes through Stop(), and the failure text it sets makes later calls to Next() return null. A
 * handle from Open carries its path and share mode to the requests made on it. Close and Sleep
 * consume no event.
 */
#include "sim/ReplayDeviceIo.h"

#include <algorithm>
#include <cstring>

#include "device/IDEAccess.h"
#include "trace/JsonText.h"
#include "trace/TracingDeviceIo.h"

namespace {

const char* KindName(TraceEvent::Kind kind) {
    switch (kind) {
        case TraceEvent::Kind::Open:
            return "an open";
        case TraceEvent::Kind::Request:
            return "a request";
        case TraceEvent::Kind::Disks:
            return "a disk list";
    }
    return "?";
}

const char* ShareName(ShareMode share) {
    return share == ShareMode::ReadWrite ? "rw" : "excl";
}

std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    AppendHex(text, bytes, count);
    return text;
}

std::string HexByte(std::uint8_t byte) {
    return "0x" + Hex(&byte, 1);
}

}  // namespace

// A trace that cannot be read yields null before any port is built, with the reason left in
// `error` by the reader.
std::unique_ptr<ReplayDeviceIo> ReplayDeviceIo::Load(const std::string& path,
                                                     const TraceImage* image, std::string& error) {
    Trace trace;
    if (!ReadTraceFile(path, image, trace, error)) {
        return nullptr;
    }
    return std::make_unique<ReplayDeviceIo>(std::move(trace));
}

// Keeps only the first failure, since later ones would merely follow from it. Returns false so
// that a caller can pass the result straight on.
bool ReplayDeviceIo::Stop(const TraceEvent& event, const std::string& what) {
    if (failure_.empty()) {
        failure_ = trace_.name + " line " + std::to_string(event.line) + ": " + what;
    }
    return false;
}

bool ReplayDeviceIo::Differs(const TraceEvent& event, const char* field,
                             const std::string& recorded, const std::string& sent) {
    return Stop(event, std::string(field) + " differs: the trace has " + recorded +
                           ", the tool sent " + sent);
}

// The position moves only when the kind matches. The returned pointer refers into trace_, whose
// events stay unchanged during the replay.
const TraceEvent* ReplayDeviceIo::Next(TraceEvent::Kind kind, const std::string& asked) {
    if (Stopped()) {
        return nullptr;
    }
    if (next_ == trace_.events.size()) {
        const std::size_t lines = trace_.events.empty() ? 1 : trace_.events.back().line;
        failure_ = trace_.name + ": the trace ends at line " + std::to_string(lines) +
                   ", but the tool asked for " + asked;
        return nullptr;
    }
    const TraceEvent& event = trace_.events[next_];
    if (event.kind != kind) {
        Stop(event, std::string("the trace has ") + KindName(event.kind) +
                        ", but the tool asked for " + asked);
        return nullptr;
    }
    // The event counts as played before its fields are compared, so EventsLeft() excludes an event
    // that then differs in a field.
    ++next_;
    return &event;
}

DeviceHandle ReplayDeviceIo::Open(const char* path, ShareMode share) {
    const TraceEvent* event = Next(
        TraceEvent::Kind::Open, std::string("an open of ") + path + " (" + ShareName(share) + ")");
    if (event == nullptr) {
        return kInvalidDeviceHandle;
    }
    if (event->path != path) {
        Differs(*event, "path", event->path, path);
        return kInvalidDeviceHandle;
    }
    if (event->share != share) {
        Differs(*event, "share", ShareName(event->share), ShareName(share));
        return kInvalidDeviceHandle;
    }
    // A recorded refusal is a faithful answer, not a difference: the caller gets the invalid
    // handle and the replay goes on.
    if (!event->opened) {
        return kInvalidDeviceHandle;
    }
    // Numbers are not reused after Close, so a stale handle cannot match a later open.
    const DeviceHandle handle = nextHandle_++;
    open_[handle] = {path, share};
    return handle;
}

bool ReplayDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    // The length is capped so that neither the message nor the comparison reads beyond the longest
    // CDB allowed.
    const std::uint8_t cdbLength = std::min<std::uint8_t>(request.CdbLength, kMaxCdbLength);
    const TraceEvent* event =
        Next(TraceEvent::Kind::Request, "a request with CDB " + Hex(request.Cdb, cdbLength));
    if (event == nullptr) {
        return false;
    }
    const auto open = open_.find(handle);
    // This is checked after Next(), so that the failure can name the trace line the request was
    // meant to match.
    if (open == open_.end()) {
        return Stop(*event, "the tool sent a request on a handle that is not open");
    }
    if (event->path != open->second.path) {
        return Differs(*event, "path", event->path, open->second.path);
    }
    if (event->share != open->second.share) {
        return Differs(*event, "share", ShareName(event->share), ShareName(open->second.share));
    }
    const bool dataIn = request.DataIn == kScsiIoctlDataIn;
    if (event->dataIn != dataIn) {
        return Differs(*event, "dir", event->dataIn ? "in" : "out", dataIn ? "in" : "out");
    }
    // The sizes must be compared first: std::equal walks the recorded CDB and relies on the
    // request having as many bytes.
    if (event->cdb.size() != cdbLength ||
        !std::equal(event->cdb.begin(), event->cdb.end(), request.Cdb)) {
        return Differs(*event, "cdb", Hex(event->cdb.data(), event->cdb.size()),
                       Hex(request.Cdb, cdbLength));
    }
    if (event->length != request.DataTransferLength) {
        return Differs(*event, "length", std::to_string(event->length),
                       std::to_string(request.DataTransferLength));
    }
    if (event->timeoutSeconds != request.TimeOutValue) {
        return Differs(*event, "timeout_s", std::to_string(event->timeoutSeconds),
                       std::to_string(request.TimeOutValue));
    }
    auto* data = static_cast<std::uint8_t*>(request.DataBuffer);
    const bool hasData = data != nullptr && request.DataTransferLength != 0;
    // An empty recorded buffer stands for a request without data. Both sides must agree on that
    // before any bytes are compared or copied.
    if (hasData != !event->data.empty()) {
        return Differs(*event, "data", event->data.empty() ? "none" : "data",
                       hasData ? "data" : "none");
    }
    if (!dataIn && hasData) {
        // Outgoing data must match byte for byte; the first differing offset, counted from 0, goes
        // into the failure text.
        const auto differ = std::mismatch(event->data.begin(), event->data.end(), data);
        if (differ.first != event->data.end()) {
            const auto at = differ.first - event->data.begin();
            return Differs(*event, ("data at byte " + std::to_string(at)).c_str(),
                           HexByte(*differ.first), HexByte(*differ.second));
        }
    }

    // The recorded answer. The data were checked to be `length` bytes, which the buffer holds.
    if (dataIn && hasData) {
        std::memcpy(data, event->data.data(), event->data.size());
    }
    const std::size_t senseCount =
        std::min<std::size_t>(event->sense.size(), request.SenseInfoLength);
    // Sense data are copied only when they lie behind the request structure and end within its
    // block; otherwise they are left out without stopping the replay. They are already cut to the
    // room the caller declared.
    if (senseCount != 0 && request.SenseInfoOffset >= sizeof request &&
        request.SenseInfoOffset + senseCount <= kRequestBlockSize) {
        std::memcpy(reinterpret_cast<std::uint8_t*>(&request) + request.SenseInfoOffset,
                    event->sense.data(), senseCount);
    }
    request.ScsiStatus = event->status;
    // The field that held the requested length now returns the transferred count, so the length
    // comparison above has to come before this.
    request.DataTransferLength = event->transferred;
    return event->carriedOut;
}

// Closing is not compared with the trace, and an unknown handle is ignored.
void ReplayDeviceIo::Close(DeviceHandle handle) {
    open_.erase(handle);
}

// Adds up the time without waiting, so a replay does not take as long as the recorded run.
void ReplayDeviceIo::Sleep(std::uint32_t milliseconds) {
    sleptMs_ += milliseconds;
}

std::unique_ptr<DiskInterfaceSet> ReplayDeviceIo::GetPresentDisks() {
    const TraceEvent* event = Next(TraceEvent::Kind::Disks, "the disk list");
    // Null has two causes: the replay has stopped, or the trace recorded that no list was given.
    // Stopped() tells them apart.
    if (event == nullptr || !event->disks) {
        return nullptr;
    }
    return std::make_unique<DiskListSnapshot>(*event->disks);
}
