/*
 * Turns the port's separate open, request and close calls into single exchanges over the
 * HelperChannel. Open and Close touch nothing but local state, which holds one noted path at a
 * time; PassThrough hands that path to Send, and OpenAndPassThrough hands over its own. Send
 * builds a raw request from the caller's block, then writes status, count and data back into the
 * same block.
 */
#include "firewall/HelperDeviceIo.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kHelperName = "korvant-fwupdate-helper";

}  // namespace

HelperDeviceIo::HelperDeviceIo(HelperChannel& channel, Sleeper sleep, Report report,
                               OpenFailed openFailed)
    : channel_(channel),
      sleep_(std::move(sleep)),
      report_(std::move(report)),
      openFailed_(std::move(openFailed)) {}

void HelperDeviceIo::Refused(std::string_view path, const FirewallVerdict& verdict) {
    report_(std::string(kHelperName) + " refused a request to " + std::string(path) + ": " +
            DescribeRefusal(verdict) + "\n");
}

DeviceHandle HelperDeviceIo::Open(const char* path, ShareMode share) {
    if (path == nullptr) {
        return kInvalidDeviceHandle;
    }
    // A fresh number for each Open makes an earlier handle stop matching open_, so PassThrough
    // turns it down.
    open_ = next_++;
    openPath_ = path;
    openShare_ = share;
    sent_ = false;
    return open_;
}

bool HelperDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    if (handle != open_ || sent_) {
        request.DataTransferLength = 0;
        return false;
    }
    // The helper closes the device after the one request it serves.
    sent_ = true;
    bool opened = false;
    return Send(openPath_, openShare_, request, opened);
}

void HelperDeviceIo::Close(DeviceHandle handle) {
    // Closing a stale handle must not wipe the path a later Open noted.
    if (handle == open_) {
        open_ = kInvalidDeviceHandle;
        openPath_.clear();
    }
}

bool HelperDeviceIo::OpenAndPassThrough(const char* path, ShareMode share,
                                        PassThroughDirect& request, bool& opened) {
    opened = false;
    if (path == nullptr) {
        return false;
    }
    return Send(path, share, request, opened);
}

bool HelperDeviceIo::Send(std::string_view path, ShareMode share, PassThroughDirect& request,
                          bool& opened) {
    // The field carries the length asked on entry and the count moved on return, so it is zeroed
    // before the first early return.
    const std::uint32_t length = request.DataTransferLength;
    request.DataTransferLength = 0;
    if (request.CdbLength > kMaxCdbLength) {
        return false;
    }
    const bool dataIn = request.DataIn == kScsiIoctlDataIn;
    auto* const data = static_cast<std::uint8_t*>(request.DataBuffer);
    RawDeviceRequest raw;
    raw.cdb = {request.Cdb, request.CdbLength};
    raw.direction = request.DataIn;
    // Without a buffer nothing is asked for, whatever length the caller set.
    raw.transferLength = data != nullptr ? length : 0;
    raw.timeout = request.TimeOutValue;
    if (!dataIn && data != nullptr) {
        raw.dataOut = {data, length};
    }
    GuardedOpen open;
    GuardedReply reply;
    std::string problem;
    if (!channel_.Request(path, share, raw, open, reply, problem)) {
        report_(std::string("Cannot reach ") + kHelperName + ": " + problem + "\n");
        return false;
    }
    if (!open.verdict.Allowed()) {
        Refused(path, open.verdict);
        return false;
    }
    if (!open.opened) {
        if (openFailed_) {
            // A string_view need not end in a null, hence the temporary string; the pointer is
            // good for this call only.
            openFailed_(std::string(path).c_str(), open.error);
        }
        return false;
    }
    // Set before the request's own verdict is looked at, so a refused request still counts as
    // opened.
    opened = true;
    if (!reply.verdict.Allowed()) {
        Refused(path, reply.verdict);
        return false;
    }
    request.ScsiStatus = reply.scsiStatus;
    // Caps the count at what was asked: 4096 reported for a 512-byte request becomes 512.
    request.DataTransferLength = std::min(reply.transferred, raw.transferLength);
    if (dataIn && data != nullptr) {
        // Bounded by both sizes: 36 bytes returned for a 512-byte buffer leave the last 476
        // untouched.
        std::memcpy(data, reply.dataIn.data(), std::min<std::size_t>(reply.dataIn.size(), length));
    }
    return reply.carriedOut;
}

DeviceHoldResult HelperDeviceIo::Hold(const char* path) {
    const HelperSession session = channel_.BeginUpdate(path != nullptr ? path : "");
    if (!session.begun) {
        return {false, session.refusal.empty() ? "refused" : session.refusal};
    }
    return {true, {}};
}

void HelperDeviceIo::Release(const char* /*path*/) {
    channel_.EndUpdate();
}
