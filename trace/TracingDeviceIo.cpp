/*
 * Stands between the tool and the real device ports, passes the calls on and writes down what came
 * of them. Opens and requests run in the inner port first and are traced with their outcome; Trace
 * does this for both forms of request, given a callable that does the sending. Open handles are
 * remembered with their paths, because a request on a handle does not carry the path its line
 * needs. The disk list is read whole at the start, so the trace and the caller see the same
 * entries.
 */
#include "trace/TracingDeviceIo.h"

#include <algorithm>
#include <cstring>

#include "device/IDEAccess.h"

namespace {

// The longest interface path read from a disk list for the trace: far more than any platform
// forms, so no path the tool could use is cut.
constexpr std::size_t kMaxTracedPathSize = 4096;
// A bound on the members read from one disk list, whatever the platform answers.
constexpr std::uint32_t kMaxTracedDisks = 1024;

// The sense area of the request block, when the request asks for one that lies inside it.
const std::uint8_t* SenseArea(const PassThroughDirect& request) {
    // The sense bytes lie behind the structure in the same block, so an offset inside the
    // structure or an end beyond kRequestBlockSize gives null. The request must therefore stand at
    // the start of a block of that size.
    const std::size_t end = std::size_t{request.SenseInfoOffset} + request.SenseInfoLength;
    if (request.SenseInfoLength == 0 || request.SenseInfoOffset < sizeof request ||
        end > kRequestBlockSize) {
        return nullptr;
    }
    return reinterpret_cast<const std::uint8_t*>(&request) + request.SenseInfoOffset;
}

}  // namespace

DeviceHandle TracingDeviceIo::Open(const char* path, ShareMode share) {
    const DeviceHandle handle = inner_.Open(path, share);
    const bool opened = handle != kInvalidDeviceHandle;
    trace_.Open(path, share, opened);
    if (opened) {
        open_.push_back({handle, path, share});
    }
    return handle;
}

// The pointer goes into open_ and holds only until Open or Close changes that vector.
const TracingDeviceIo::OpenPath* TracingDeviceIo::Find(DeviceHandle handle) const {
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [&](const OpenPath& open) { return open.handle == handle; });
    return found != open_.end() ? &*found : nullptr;
}

template <typename Send>
bool TracingDeviceIo::Trace(std::string_view path, ShareMode share, PassThroughDirect& request,
                            Send send) {
    TracedRequest traced;
    traced.path = path;
    traced.share = share;
    traced.dataIn = request.DataIn == kScsiIoctlDataIn;
    // Held to the size of the array copied below, so a larger length cannot lead the writer past
    // its end.
    traced.cdbLength = std::min<std::uint8_t>(request.CdbLength, kMaxCdbLength);
    // Read before the send, because the same field is read again afterwards as the count
    // transferred.
    traced.length = request.DataTransferLength;
    traced.timeoutSeconds = request.TimeOutValue;
    auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
    // What goes out is copied first: a port may use the buffer as it likes.
    if (!traced.dataIn && data != nullptr) {
        sent_.assign(data, data + traced.length);
    }
    // The CDB is kept as sent, too.
    std::uint8_t cdb[kMaxCdbLength];
    std::memcpy(cdb, request.Cdb, sizeof cdb);
    traced.cdb = cdb;

    const std::uint64_t start = trace_.Now();
    bool sent = true;
    traced.carriedOut = send(sent);
    traced.durationUs = trace_.Now() - start;
    // Nothing was sent, so there is no request line; the failed open has already been traced by
    // `send`.
    if (!sent) {
        return traced.carriedOut;
    }
    traced.status = request.ScsiStatus;
    traced.transferred = request.DataTransferLength;
    if (const std::uint8_t* sense = SenseArea(request)) {
        traced.sense = sense;
        traced.senseLength = request.SenseInfoLength;
    }
    if (data != nullptr) {
        traced.data = traced.dataIn ? data : sent_.data();
    }
    trace_.Request(traced);
    return traced.carriedOut;
}

bool TracingDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    const OpenPath* open = Find(handle);
    // A handle that is not in open_ still goes to the inner port; its line gets an empty path and
    // ReadWrite.
    return Trace(open != nullptr ? std::string_view(open->path) : std::string_view(),
                 open != nullptr ? open->share : ShareMode::ReadWrite, request,
                 [&](bool& /*sent*/) { return inner_.PassThrough(handle, request); });
}

bool TracingDeviceIo::OpenAndPassThrough(const char* path, ShareMode share,
                                         PassThroughDirect& request, bool& opened) {
    // The open is traced inside the send, which puts its line before the request's. The measured
    // duration thus includes the open.
    return Trace(path, share, request, [&](bool& sent) {
        const bool carriedOut = inner_.OpenAndPassThrough(path, share, request, opened);
        trace_.Open(path, share, opened);
        sent = opened;
        return carriedOut;
    });
}

void TracingDeviceIo::Close(DeviceHandle handle) {
    // A later open may be given the same handle value, and Find returns the first match, so the
    // old entry has to go. A close leaves no line in the trace.
    std::erase_if(open_, [&](const OpenPath& open) { return open.handle == handle; });
    inner_.Close(handle);
}

bool DiskListSnapshot::GetInterfacePath(std::uint32_t index, char* path, std::size_t capacity) {
    // The terminating zero needs room as well: a capacity of 4,096 takes a path of at most 4,095
    // characters.
    if (index >= paths_.size() || !paths_[index] || paths_[index]->size() >= capacity) {
        return false;
    }
    std::memcpy(path, paths_[index]->c_str(), paths_[index]->size() + 1);
    return true;
}

std::unique_ptr<DiskInterfaceSet> TracingDiskInterfaces::GetPresentDisks() {
    const std::unique_ptr<DiskInterfaceSet> set = inner_.GetPresentDisks();
    if (!set) {
        trace_.Disks(std::nullopt);
        return nullptr;
    }
    std::vector<std::optional<std::string>> paths;
    std::vector<char> path(kMaxTracedPathSize);
    for (std::uint32_t i = 0; i < kMaxTracedDisks && set->EnumInterface(i); ++i) {
        if (set->GetInterfacePath(i, path.data(), path.size())) {
            paths.emplace_back(std::string(path.data()));
        } else {
            // An unreadable path keeps its place, so an index means the same disk in the snapshot
            // as in the inner set.
            paths.emplace_back(std::nullopt);
        }
    }
    // Traced before the move below takes the paths away.
    trace_.Disks(paths);
    return std::make_unique<DiskListSnapshot>(std::move(paths));
}
