/*
 * Sits in front of the real port, forwards each call and records what passes. Open keeps one entry
 * per path, and PassThrough turns each finished command into an ObservedExchange for the listener,
 * if one is set. The listener is called before the caller gets its result, and that result is the
 * inner port's own, whatever the observer made of the exchange.
 */
#include "cli/ObservingDeviceIo.h"

#include <algorithm>

#include "device/BigEndian.h"
#include "device/IDEAccess.h"
#include "update/FirmwareDownload.h"

namespace {

constexpr std::uint8_t kBufferModeMask = 0x1F;  // the mode field of a buffer command's byte 1

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

ExchangeKind Classify(const PassThroughDirect& request) {
    const std::uint8_t* cdb = request.Cdb;
    // The length is capped so that no byte past the longest CDB is read; the tests below check it
    // before they read a further byte.
    const std::size_t length = std::min<std::size_t>(request.CdbLength, kMaxCdbLength);
    if (length == 0) {
        return ExchangeKind::Other;
    }
    if ((cdb[0] == kOpReadBuffer || cdb[0] == kOpWriteBuffer) && length >= kBufferCdbLength) {
        const std::uint8_t mode = cdb[1] & kBufferModeMask;
        if (cdb[0] == kOpReadBuffer) {
            return mode == kReadBufferModeDescriptor ? ExchangeKind::Descriptor
                   : mode == kReadBufferModeData     ? ExchangeKind::ReadBackPiece
                                                     : ExchangeKind::Other;
        }
        return mode == kWriteBufferModeSaveDeferred ? ExchangeKind::WritePiece
                                                    : ExchangeKind::Other;
    }
    if (cdb[0] == kOpDfFrame && length > kDfFunctionByte) {
        if (cdb[kDfFunctionByte] == kDfGetNvram) {
            return ExchangeKind::GetNvram;
        }
        if (cdb[kDfFunctionByte] == kDfSetNvram) {
            return ExchangeKind::SetNvram;
        }
    }
    return ExchangeKind::Other;
}

}  // namespace

bool SamePath(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

OpenedPath& ObservingDeviceIo::Record(const char* path) {
    // The bound also covers the time after ForgetPaths, which clears the list but leaves this
    // index as it was.
    if (lastOpened_ < paths_.size() && paths_[lastOpened_].path == path) {
        return paths_[lastOpened_];
    }
    // The loop runs on the member itself: a miss leaves it at the old size, which is the index of
    // the entry added next. The returned reference holds only until another path is added.
    for (lastOpened_ = 0; lastOpened_ < paths_.size(); ++lastOpened_) {
        if (SamePath(paths_[lastOpened_].path, path)) {
            return paths_[lastOpened_];
        }
    }
    paths_.push_back(OpenedPath{path, false, false});
    return paths_.back();
}

DeviceHandle ObservingDeviceIo::Open(const char* path, ShareMode share) {
    const DeviceHandle handle = inner_.Open(path, share);
    OpenedPath& opened = Record(path);
    opened.lastOpenFailed = handle == kInvalidDeviceHandle;
    opened.everOpened = opened.everOpened || !opened.lastOpenFailed;
    return handle;
}

bool ObservingDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    // Kept before the call because the port may put the number of bytes moved in the same field; a
    // request for 4096 that moves 4000 is then not ok, even if it was carried out.
    const std::uint32_t requested = request.DataTransferLength;
    const bool carried = inner_.PassThrough(handle, request);
    if (listener_ == nullptr) {
        return carried;
    }
    ObservedExchange exchange;
    exchange.kind = Classify(request);
    exchange.ok = carried && request.ScsiStatus == 0 && request.DataTransferLength >= requested;
    if (exchange.kind == ExchangeKind::WritePiece || exchange.kind == ExchangeKind::ReadBackPiece) {
        // Three bytes, high byte first: 00 10 00 is offset 4096.
        exchange.offset = ReadBigEndian(&request.Cdb[3], 3);
    }
    if (exchange.kind == ExchangeKind::Descriptor && exchange.ok && request.DataBuffer != nullptr &&
        requested >= kDescriptorLength) {
        // Bytes 1 to 3 of the descriptor, high byte first: 04 00 00 is 262144. In all other cases
        // capacity stays 0.
        exchange.capacity =
            ReadBigEndian(static_cast<const std::uint8_t*>(request.DataBuffer) + 1, 3);
    }
    listener_->OnExchange(exchange);
    return carried;
}

void ObservingDeviceIo::Close(DeviceHandle handle) {
    inner_.Close(handle);
}
