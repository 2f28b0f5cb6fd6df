// One pass-through request as the port receives it: the zero-filled request block with the
// PassThroughDirect at its start and, for a data phase, the zero-filled transfer buffer, both
// aligned and both released with the object.
#pragma once

#include <cstdint>
#include <optional>

#include "device/AlignedBuffer.h"
#include "device/IDEAccess.h"

class RequestBlock {
public:
    RequestBlock(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t dataIn,
                 std::uint32_t timeout, std::uint32_t transferLength);

    // False when the heap could not supply a block: the request cannot be sent.
    explicit operator bool() const { return block_ && (!transfer_ || *transfer_); }

    // The transfer buffer, null without a data phase.
    std::uint8_t* Data() const { return transfer_ ? transfer_->data() : nullptr; }
    std::uint32_t TransferLength() const { return transferLength_; }

    // Sends the request; true when it was carried out with SCSI status GOOD.
    bool Send(DeviceIo& io, DeviceHandle handle);
    // Opens `path`, sends the request on it and closes it; `opened` says whether it opened.
    bool Send(DeviceIo& io, const char* path, ShareMode share, bool& opened);

    // After Send: whether the port carried the request out, and the SCSI status it left.
    bool CarriedOut() const { return carriedOut_; }
    std::uint8_t ScsiStatus() const { return request_->ScsiStatus; }

    // The count the port reports as moved, never more than the transfer buffer holds.
    std::uint32_t Transferred() const;

private:
    AlignedBuffer block_;
    std::optional<AlignedBuffer> transfer_;
    std::uint32_t transferLength_;
    PassThroughDirect* request_ = nullptr;
    bool carriedOut_ = false;
};
