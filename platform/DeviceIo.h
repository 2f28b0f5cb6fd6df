// Device I/O port: what the pass-through transport needs of the platform.
// One implementation per platform (SG_IO on Linux, DeviceIoControl on Windows) and a
// simulated one for tests and the demo.
#pragma once

#include <cstddef>
#include <cstdint>

// How a device path is opened: shared for reading and writing (data-in requests), or with
// no sharing at all (data-out requests), so that a device another program holds open is refused.
enum class ShareMode : std::uint8_t { ReadWrite, Exclusive };

// The direct pass-through request. Its layout is that of the Windows SCSI_PASS_THROUGH_DIRECT
// structure (44 bytes in a 32-bit process), so the Windows port can hand the request block to
// the driver as it stands; the other ports read the same fields.
struct PassThroughDirect {
    std::uint16_t Length;
    std::uint8_t ScsiStatus;
    std::uint8_t PathId;
    std::uint8_t TargetId;
    std::uint8_t Lun;
    std::uint8_t CdbLength;
    std::uint8_t SenseInfoLength;
    std::uint8_t DataIn;
    std::uint32_t DataTransferLength;
    std::uint32_t TimeOutValue;  // seconds
    void* DataBuffer;
    std::uint32_t SenseInfoOffset;
    std::uint8_t Cdb[16];
};

inline constexpr std::uint8_t kScsiIoctlDataOut = 0;
inline constexpr std::uint8_t kScsiIoctlDataIn = 1;
inline constexpr std::size_t kMaxCdbLength = sizeof(PassThroughDirect::Cdb);

using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kInvalidDeviceHandle = -1;

class DeviceIo {
public:
    virtual ~DeviceIo() = default;

    // Opens the device path for reading and writing; kInvalidDeviceHandle when it cannot.
    virtual DeviceHandle Open(const char* path, ShareMode share) = 0;

    // Carries out one request. `request` lies at the start of a zero-filled request block of
    // kRequestBlockSize bytes (IDEAccess.h) aligned to kBufferAlignment. Returns true when the
    // request was carried out; the port then leaves the SCSI status in ScsiStatus and the count
    // actually moved in DataTransferLength. A port never moves more than DataTransferLength
    // bytes through DataBuffer.
    virtual bool PassThrough(DeviceHandle handle, PassThroughDirect& request) = 0;

    virtual void Close(DeviceHandle handle) = 0;

    // Opens the path, carries out one request on it and closes it again. `opened` says whether
    // the open succeeded; nothing was sent when it did not. A port that reaches the devices
    // through another process does all three in one exchange with it.
    virtual bool OpenAndPassThrough(const char* path, ShareMode share, PassThroughDirect& request,
                                    bool& opened) {
        const DeviceHandle handle = Open(path, share);
        opened = handle != kInvalidDeviceHandle;
        if (!opened) {
            return false;
        }
        const bool carriedOut = PassThrough(handle, request);
        Close(handle);
        return carriedOut;
    }

    virtual void Sleep(std::uint32_t milliseconds) = 0;
};
