/*
 * Builds one pass-through request in zeroed memory and hands it to the port, on an open handle or
 * by path; callers test the object before Send and read the outcome after it.
 */
#include "device/RequestBlock.h"

#include <algorithm>
#include <cstring>
#include <new>

RequestBlock::RequestBlock(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t dataIn,
                           std::uint32_t timeout, std::uint32_t transferLength)
    : block_(kRequestBlockSize), transferLength_(transferLength) {
    if (transferLength != 0) {
        transfer_.emplace(transferLength);
    }
    // request_ stays null here, and Send and Transferred dereference it, so an object that tests
    // false must not be used further.
    if (!*this) {
        return;
    }
    request_ = new (block_.data()) PassThroughDirect{};
    request_->Length = sizeof(PassThroughDirect);
    request_->TargetId = kRequestTargetId;
    request_->CdbLength = cdbLength;
    request_->DataIn = dataIn;
    request_->DataTransferLength = transferLength;
    request_->TimeOutValue = timeout;
    request_->DataBuffer = Data();
    request_->SenseInfoOffset = kSenseInfoOffset;
    std::memcpy(request_->Cdb, cdb, cdbLength);
}

bool RequestBlock::Send(DeviceIo& io, DeviceHandle handle) {
    carriedOut_ = io.PassThrough(handle, *request_);
    return carriedOut_ && request_->ScsiStatus == 0;
}

bool RequestBlock::Send(DeviceIo& io, const char* path, ShareMode share, bool& opened) {
    carriedOut_ = io.OpenAndPassThrough(path, share, *request_, opened);
    return carriedOut_ && request_->ScsiStatus == 0;
}

// The request's length field comes back holding the port's count, so transferLength_ keeps the
// original bound: 40 reported for an 18-byte buffer gives 18.
std::uint32_t RequestBlock::Transferred() const {
    return std::min(request_->DataTransferLength, transferLength_);
}
