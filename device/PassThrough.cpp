// The pass-through transport: one open, one request, one close per call, which the port
// carries out as one operation.
#include <algorithm>
#include <cstring>

#include "device/IDEAccess.h"
#include "device/RequestBlock.h"

// In a 32-bit process the request has the layout of the Windows structure, 44 bytes.
static_assert(sizeof(void*) != 4 || sizeof(PassThroughDirect) == 44);

namespace {

bool ValidRequest(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint32_t length) {
    return cdb != nullptr && cdbLength <= kMaxCdbLength && length <= kMaxTransferLength;
}

}  // namespace

std::uint32_t TransferLengthFor(std::uint32_t requested) {
    return requested == 1 ? 2 : requested;
}

std::uint32_t RequestTimeout(const std::uint8_t* cdb, std::uint8_t cdbLength, bool dataIn) {
    if (dataIn) {
        return kDataInTimeout;
    }
    const bool subCode3 = cdbLength == kVendorCdbLength && cdb[1] == kSetNvramSubCodeStartLoader &&
                          cdb[kDfFunctionByte] == kDfSetNvram;
    return subCode3 ? kSetNvramSubCode3Timeout : kDataOutTimeout;
}

int IDEAccess::PassThroughIn(const char* path, const std::uint8_t* cdb, std::uint8_t cdbLength,
                             void* destination, std::uint32_t length, std::uint32_t& transferred) {
    if (!ValidRequest(cdb, cdbLength, length) || (length != 0 && destination == nullptr)) {
        return 0;
    }
    RequestBlock request(cdb, cdbLength, kScsiIoctlDataIn, RequestTimeout(cdb, cdbLength, true),
                         TransferLengthFor(length));
    if (!request) {
        // Nothing was sent, so nothing arrived: the caller's bytes read as zero.
        if (length != 0) {
            std::memset(destination, 0, length);
        }
        transferred = 0;
        return 0;
    }
    bool opened = false;
    const bool ok = request.Send(io_, path, ShareMode::ReadWrite, opened);
    if (!opened) {
        ++refusedOpens_;
        return 0;
    }
    // Whatever the outcome: what arrived, and zeros where nothing did.
    if (length != 0) {
        std::memcpy(destination, request.Data(), length);
    }
    transferred = request.Transferred();
    return ok ? 1 : 0;
}

int IDEAccess::PassThroughOut(const char* path, const std::uint8_t* cdb, std::uint8_t cdbLength,
                              const void* source, std::uint32_t length,
                              std::uint32_t& transferred) {
    if (!ValidRequest(cdb, cdbLength, length)) {
        return 0;
    }
    RequestBlock request(cdb, cdbLength, kScsiIoctlDataOut, RequestTimeout(cdb, cdbLength, false),
                         TransferLengthFor(length));
    if (!request) {
        transferred = 0;
        return 0;
    }
    // Without source data the zeros of the transfer buffer go out.
    if (source != nullptr && length != 0) {
        std::memcpy(request.Data(), source, length);
    }
    bool opened = false;
    const bool ok = request.Send(io_, path, ShareMode::Exclusive, opened);
    if (!opened) {
        ++refusedOpens_;
        return 0;
    }
    ++writesSent_;
    transferred = request.Transferred();
    return ok ? 1 : 0;
}
