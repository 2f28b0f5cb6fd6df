// The pass-through transport: one open, one request, one close per call.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "device/IDEAccess.h"

// In a 32-bit process the request has the layout of the Windows structure, 44 bytes.
static_assert(sizeof(void*) != 4 || sizeof(PassThroughDirect) == 44);

namespace {

// The system never issues a one-byte transfer.
std::uint32_t TransferLength(std::uint32_t requested) {
    return requested == 1 ? 2 : requested;
}

// A data-out request with the CDB of SetNvram sub-code 3 gets the long timeout.
std::uint32_t DataOutTimeout(const std::uint8_t* cdb, std::uint8_t cdbLength) {
    const bool subCode3 = cdbLength == kVendorCdbLength && cdb[1] == kSetNvramSubCodeStartLoader &&
                          cdb[kDfFunctionByte] == kDfSetNvram;
    return subCode3 ? kSetNvramSubCode3Timeout : kDataOutTimeout;
}

bool ValidRequest(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint32_t length) {
    return cdb != nullptr && cdbLength <= kMaxCdbLength && length <= kMaxTransferLength;
}

// Closes the device handle when the call ends, on every path.
class OpenDevice {
public:
    OpenDevice(DeviceIo& io, const char* path, ShareMode share)
        : io_(io), handle_(io.Open(path, share)) {}
    ~OpenDevice() {
        if (handle_ != kInvalidDeviceHandle) {
            io_.Close(handle_);
        }
    }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    bool IsOpen() const { return handle_ != kInvalidDeviceHandle; }
    DeviceHandle Handle() const { return handle_; }

private:
    DeviceIo& io_;
    DeviceHandle handle_;
};

// One request: the zero-filled request block and, for a data phase, the zero-filled transfer
// buffer, both released when the call ends.
class Request {
public:
    Request(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t dataIn,
            std::uint32_t timeout, std::uint32_t transferLength)
        : block_(kRequestBlockSize), transferLength_(transferLength) {
        if (transferLength != 0) {
            transfer_.emplace(transferLength);
        }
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

    // False when the heap could not supply a block: the request cannot be sent.
    explicit operator bool() const { return block_ && (!transfer_ || *transfer_); }

    // The transfer buffer, null without a data phase.
    std::uint8_t* Data() const { return transfer_ ? transfer_->data() : nullptr; }

    // Sends the request; true when it was carried out with SCSI status GOOD.
    bool Send(DeviceIo& io, DeviceHandle handle) {
        const bool carriedOut = io.PassThrough(handle, *request_);
        return carriedOut && request_->ScsiStatus == 0;
    }

    // The count the port reports as moved, never more than the transfer buffer holds.
    std::uint32_t Transferred() const {
        return std::min(request_->DataTransferLength, transferLength_);
    }

private:
    AlignedBuffer block_;
    std::optional<AlignedBuffer> transfer_;
    std::uint32_t transferLength_;
    PassThroughDirect* request_ = nullptr;
};

}  // namespace

int IDEAccess::PassThroughIn(const char* path, const std::uint8_t* cdb, std::uint8_t cdbLength,
                             void* destination, std::uint32_t length, std::uint32_t& transferred) {
    if (!ValidRequest(cdb, cdbLength, length) || (length != 0 && destination == nullptr)) {
        return 0;
    }
    OpenDevice device(io_, path, ShareMode::ReadWrite);
    if (!device.IsOpen()) {
        ++refusedOpens_;
        return 0;
    }
    Request request(cdb, cdbLength, kScsiIoctlDataIn, kDataInTimeout, TransferLength(length));
    if (!request) {
        // Nothing was sent, so nothing arrived: the caller's bytes read as zero.
        if (length != 0) {
            std::memset(destination, 0, length);
        }
        transferred = 0;
        return 0;
    }
    const bool ok = request.Send(io_, device.Handle());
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
    OpenDevice device(io_, path, ShareMode::Exclusive);
    if (!device.IsOpen()) {
        ++refusedOpens_;
        return 0;
    }
    Request request(cdb, cdbLength, kScsiIoctlDataOut, DataOutTimeout(cdb, cdbLength),
                    TransferLength(length));
    if (!request) {
        transferred = 0;
        return 0;
    }
    // Without source data the zeros of the transfer buffer go out.
    if (source != nullptr && length != 0) {
        std::memcpy(request.Data(), source, length);
    }
    ++writesSent_;
    const bool ok = request.Send(io_, device.Handle());
    transferred = request.Transferred();
    return ok ? 1 : 0;
}
