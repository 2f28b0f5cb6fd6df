/*
 * Forwards each device call to the inner port, timing opens, closes and requests and keeping a log
 * in call order. An open handle's path and share mode are held in a map, from which PassThrough
 * labels its exchange and Close picks the time bucket. Refused opens enter the log, while
 * successful opens, closes and sleeps do not.
 */
#include "tests/vm/scenarios/RecordingDeviceIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

std::string RecordedExchange::Text() const {
    return record.Text() +
           (openErrno != 0 ? std::string(" (") + std::strerror(openErrno) + ")" : "");
}

DeviceHandle RecordingDeviceIo::Open(const char* path, ShareMode share) {
    // Cleared so that a refusal which sets no errno is recorded as 0, and Text() then adds no
    // reason.
    errno = 0;
    const auto start = std::chrono::steady_clock::now();
    const DeviceHandle handle = inner_.Open(path, share);
    // The share mode's numeric value indexes the two-element array.
    spent_.openClose[static_cast<std::size_t>(share)] += std::chrono::steady_clock::now() - start;
    if (handle == kInvalidDeviceHandle) {
        RecordedExchange refused;
        refused.openErrno = errno;
        refused.record.path = path != nullptr ? path : "";
        refused.record.share = share;
        refused.record.result = ExchangeResult::OpenRefused;
        refused.at = std::chrono::steady_clock::now();
        exchanges_.push_back(std::move(refused));
    } else {
        open_[handle] = {path, share};
    }
    return handle;
}

bool RecordingDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    RecordedExchange exchange;
    const auto open = open_.find(handle);
    if (open != open_.end()) {
        exchange.record.path = open->second.path;
        exchange.record.share = open->second.share;
    }
    ExchangeRecord& record = exchange.record;
    record.dataIn = request.DataIn == kScsiIoctlDataIn;
    record.cdb.assign(request.Cdb,
                      request.Cdb + std::min<std::size_t>(request.CdbLength, kMaxCdbLength));
    // Taken before the call, because the same request field is read afterwards as the count
    // transferred.
    record.transferLength = request.DataTransferLength;
    record.timeoutSeconds = request.TimeOutValue;
    if (!record.dataIn && request.DataBuffer != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(request.DataBuffer);
        exchange.dataOut.assign(bytes, bytes + request.DataTransferLength);
    }
    exchange.at = std::chrono::steady_clock::now();
    const bool carriedOut = inner_.PassThrough(handle, request);
    spent_.passThrough += std::chrono::steady_clock::now() - exchange.at;
    // A request not carried out is Failed whatever its status; only a carried-out one is sorted by
    // status, 0 being Good and others CheckCondition.
    record.result = !carriedOut               ? ExchangeResult::Failed
                    : request.ScsiStatus == 0 ? ExchangeResult::Good
                                              : ExchangeResult::CheckCondition;
    record.status = request.ScsiStatus;
    record.transferred = request.DataTransferLength;
    exchanges_.push_back(std::move(exchange));
    return carriedOut;
}

void RecordingDeviceIo::Close(DeviceHandle handle) {
    const auto open = open_.find(handle);
    // A handle missing from the map has its close time counted under ReadWrite.
    const ShareMode share = open != open_.end() ? open->second.share : ShareMode::ReadWrite;
    if (open != open_.end()) {
        open_.erase(open);
    }
    const auto start = std::chrono::steady_clock::now();
    inner_.Close(handle);
    spent_.openClose[static_cast<std::size_t>(share)] += std::chrono::steady_clock::now() - start;
}

void RecordingDeviceIo::Sleep(std::uint32_t milliseconds) {
    sleptMs_ += milliseconds;
    inner_.Sleep(milliseconds);
}

// The pointers lead into `exchanges_`, so a later recorded exchange may reallocate it and leave
// them dangling; use or copy them first.
std::vector<const RecordedExchange*> RecordingDeviceIo::Since(std::size_t first,
                                                              const std::string& path) const {
    std::vector<const RecordedExchange*> selected;
    for (std::size_t i = first; i < exchanges_.size(); ++i) {
        if (path.empty() || exchanges_[i].record.path == path) {
            selected.push_back(&exchanges_[i]);
        }
    }
    return selected;
}
