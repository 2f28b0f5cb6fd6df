// The pass-through transport: one open, one request, one close per call.
#include <cstring>
#include <new>

#include "device/IDEAccess.h"

namespace {

// The system never issues a one-byte transfer.
std::uint32_t TransferLength(std::uint32_t requested) { return requested == 1 ? 2 : requested; }

// A data-out request with the SetNvram sub-code 3 CDB gets the long timeout.
std::uint32_t DataOutTimeout(const std::uint8_t* cdb, std::uint8_t cdbLength) {
    const bool subCode3 = cdbLength == kVendorCdbLength && cdb[1] == 0x03 && cdb[11] == 0xFB;
    return subCode3 ? kSetNvramSubCode3Timeout : kDataOutTimeout;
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

struct Exchange {
    bool sent = false;  // the request reached the port
    bool ok = false;    // carried out with SCSI status GOOD
};

// Builds the request block and the transfer buffer, lets `fill` prepare the data-out bytes,
// sends the request and lets `drain` take the data-in bytes, whatever the outcome.
template <typename Fill, typename Drain>
Exchange Send(DeviceIo& io, const OpenDevice& device, const std::uint8_t* cdb,
              std::uint8_t cdbLength, std::uint8_t dataIn, std::uint32_t timeout,
              std::uint32_t transferLength, std::uint32_t& transferred, Fill fill, Drain drain) {
    AlignedBuffer block(kRequestBlockSize);
    if (!block) {
        return {};
    }
    AlignedBuffer transfer(transferLength);
    if (transferLength != 0 && !transfer) {
        return {};
    }
    auto& request = *new (block.data()) PassThroughDirect{};
    request.Length = sizeof(PassThroughDirect);
    request.TargetId = kRequestTargetId;
    request.CdbLength = cdbLength;
    request.DataIn = dataIn;
    request.DataTransferLength = transferLength;
    request.TimeOutValue = timeout;
    request.DataBuffer = transferLength != 0 ? transfer.data() : nullptr;
    request.SenseInfoOffset = kSenseInfoOffset;
    std::memcpy(request.Cdb, cdb, cdbLength);
    if (transferLength != 0) {
        fill(transfer.data());
    }

    const bool carriedOut = io.PassThrough(device.Handle(), request);
    if (transferLength != 0) {
        drain(transfer.data());
    }
    transferred = request.DataTransferLength;
    return {true, carriedOut && request.ScsiStatus == 0};
}

bool ValidRequest(const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint32_t length) {
    return cdb != nullptr && cdbLength <= kMaxCdbLength && length <= kMaxTransferLength;
}

}  // namespace

int IDEAccess::PassThroughIn(const char* path, const std::uint8_t* cdb, std::uint8_t cdbLength,
                             void* destination, std::uint32_t length,
                             std::uint32_t& transferred) {
    if (!ValidRequest(cdb, cdbLength, length) || (length != 0 && destination == nullptr)) {
        return 0;
    }
    OpenDevice device(io_, path, ShareMode::ReadWrite);
    if (!device.IsOpen()) {
        return 0;
    }
    const Exchange exchange = Send(
        io_, device, cdb, cdbLength, kScsiIoctlDataIn, kDataInTimeout, TransferLength(length),
        transferred, [](std::uint8_t*) {},
        [&](const std::uint8_t* data) {
            if (length != 0) {
                std::memcpy(destination, data, length);
            }
        });
    return exchange.ok ? 1 : 0;
}

int IDEAccess::PassThroughOut(const char* path, const std::uint8_t* cdb,
                              std::uint8_t cdbLength, const void* source, std::uint32_t length,
                              std::uint32_t& transferred) {
    if (!ValidRequest(cdb, cdbLength, length)) {
        return 0;
    }
    OpenDevice device(io_, path, ShareMode::Exclusive);
    if (!device.IsOpen()) {
        return 0;
    }
    const Exchange exchange = Send(
        io_, device, cdb, cdbLength, kScsiIoctlDataOut, DataOutTimeout(cdb, cdbLength),
        TransferLength(length), transferred,
        [&](std::uint8_t* data) {
            if (source != nullptr && length != 0) {
                std::memcpy(data, source, length);
            }
        },
        [](const std::uint8_t*) {});
    return exchange.ok ? 1 : 0;
}
