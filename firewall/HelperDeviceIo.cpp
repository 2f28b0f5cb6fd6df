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

void HelperDeviceIo::Refused(const std::string& path, const FirewallVerdict& verdict) {
    report_(std::string(kHelperName) + " refused a request to " + path + ": " +
            DescribeRefusal(verdict) + "\n");
}

DeviceHandle HelperDeviceIo::Open(const char* path, ShareMode share) {
    if (path == nullptr) {
        return kInvalidDeviceHandle;
    }
    GuardedOpen result;
    std::string problem;
    if (!channel_.Open(path, share, result, problem)) {
        report_(std::string("Cannot reach ") + kHelperName + ": " + problem + "\n");
        return kInvalidDeviceHandle;
    }
    if (!result.verdict.Allowed()) {
        Refused(path, result.verdict);
        return kInvalidDeviceHandle;
    }
    if (!result.opened) {
        if (openFailed_) {
            openFailed_(path, result.error);
        }
        return kInvalidDeviceHandle;
    }
    open_ = next_++;
    openPath_ = path;
    sent_ = false;
    return open_;
}

bool HelperDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    const std::uint32_t length = request.DataTransferLength;
    request.DataTransferLength = 0;
    if (handle != open_ || sent_ || request.CdbLength > kMaxCdbLength) {
        return false;
    }
    // The helper closes the device after the one request it serves.
    sent_ = true;
    const bool dataIn = request.DataIn == kScsiIoctlDataIn;
    auto* const data = static_cast<std::uint8_t*>(request.DataBuffer);
    RawDeviceRequest raw;
    raw.cdb = {request.Cdb, request.CdbLength};
    raw.direction = request.DataIn;
    raw.transferLength = data != nullptr ? length : 0;
    raw.timeout = request.TimeOutValue;
    if (!dataIn && data != nullptr) {
        raw.dataOut = {data, length};
    }
    GuardedReply reply;
    std::string problem;
    if (!channel_.PassThrough(raw, reply, problem)) {
        report_(std::string("Cannot reach ") + kHelperName + ": " + problem + "\n");
        return false;
    }
    if (!reply.verdict.Allowed()) {
        Refused(openPath_, reply.verdict);
        return false;
    }
    request.ScsiStatus = reply.scsiStatus;
    request.DataTransferLength = std::min(reply.transferred, raw.transferLength);
    if (dataIn && data != nullptr) {
        std::memcpy(data, reply.dataIn.data(), std::min<std::size_t>(reply.dataIn.size(), length));
    }
    return reply.carriedOut;
}

void HelperDeviceIo::Close(DeviceHandle handle) {
    if (handle != open_) {
        return;
    }
    if (!sent_) {
        channel_.Close();
    }
    open_ = kInvalidDeviceHandle;
    openPath_.clear();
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
