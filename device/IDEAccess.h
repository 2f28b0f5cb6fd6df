// The device command layer: the SCSI pass-through transport and every command the tool sends
// to a bridge. Every operation opens the device path, sends one request, closes the device
// again, and returns 1 on success and 0 on failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/AlignedBuffer.h"
#include "platform/DeviceIo.h"

// Size of the request block whose start holds the PassThroughDirect; sense data, never
// requested, would follow at kSenseInfoOffset.
inline constexpr std::size_t kRequestBlockSize = 1068;
inline constexpr std::uint32_t kSenseInfoOffset = 48;
inline constexpr std::uint8_t kRequestTargetId = 1;

// Timeouts in seconds.
inline constexpr std::uint32_t kDataInTimeout = 10;
inline constexpr std::uint32_t kDataOutTimeout = 50;
inline constexpr std::uint32_t kSetNvramSubCode3Timeout = 100;

// The largest data phase the transport takes: what a 24-bit CDB length field can name.
// A larger request fails as a whole, like a transfer buffer the heap cannot supply.
inline constexpr std::uint32_t kMaxTransferLength = 0x1000000;

// CDB lengths.
inline constexpr std::uint8_t kVendorCdbLength = 12;
inline constexpr std::uint8_t kBufferCdbLength = 10;

// Reply sizes.
inline constexpr std::uint32_t kInquiryLength = 40;
inline constexpr std::uint32_t kSenseLength = 18;
inline constexpr std::uint32_t kBridgeInfoLength = 16;
inline constexpr std::uint32_t kBridgeIdLength = 2;
inline constexpr std::uint32_t kFlashReplyLength = 4;
inline constexpr std::uint32_t kMinChipNameLength = 8;
inline constexpr std::uint32_t kDescriptorLength = 4;  // a READ BUFFER descriptor

// Bytes 0..1 of a bridge information block of the maker, also sent as bytes 1..2 of the CDB
// that asks for the block.
inline constexpr std::uint8_t kBridgeSignature0 = 0xF4;
inline constexpr std::uint8_t kBridgeSignature1 = 0xE7;

// Operation codes of the buffer commands and of the vendor frame that carries the NVRAM
// commands, whose function is byte 11 of the frame.
inline constexpr std::uint8_t kOpReadBuffer = 0x3C;
inline constexpr std::uint8_t kOpWriteBuffer = 0x3B;
inline constexpr std::uint8_t kOpDfFrame = 0xDF;
inline constexpr std::size_t kDfFunctionByte = 11;
inline constexpr std::uint8_t kDfGetNvram = 0xFA;
inline constexpr std::uint8_t kDfSetNvram = 0xFB;
// The SetNvram sub-code, byte 1 of its frame, that starts a loaded boot-ROM loader (no data);
// its request gets the long timeout.
inline constexpr std::uint8_t kSetNvramSubCodeStartLoader = 0x03;

// READ BUFFER modes.
inline constexpr std::uint8_t kReadBufferModeData = 0x01;
inline constexpr std::uint8_t kReadBufferModeDescriptor = 0x03;

// WaitReady polls the busy bit at most this many more times, sleeping between the reads.
inline constexpr int kWaitReadyRepeats = 502;
inline constexpr std::uint32_t kWaitReadySleepMs = 10;

// CheckXdataRevision reads 4 bytes at this internal-memory address; byte 1 is the revision.
inline constexpr std::uint16_t kXdataRevisionAddress = 0xFDB0;
inline constexpr std::uint8_t kXdataMinRevision = 0xB4;

// The transfer length of a request for `requested` bytes: never a one-byte transfer, so 1
// becomes 2.
std::uint32_t TransferLengthFor(std::uint32_t requested);

// The timeout of a request, by the CDB alone: 10 s for data-in, 100 s for the data-out CDB of
// SetNvram sub-code 3, 50 s for every other data-out.
std::uint32_t RequestTimeout(const std::uint8_t* cdb, std::uint8_t cdbLength, bool dataIn);

// Stops the program with an assertion failure message naming the condition, the module and
// the line. Used for preconditions that only a programming error can break.
[[noreturn]] void AssertionFailed(const char* condition, const char* module, int line);

class IDEAccess {
public:
    explicit IDEAccess(DeviceIo& io) : io_(io) {}

    // Transport.
    int PassThroughIn(const char* path, const std::uint8_t* cdb, std::uint8_t cdbLength,
                      void* destination, std::uint32_t length, std::uint32_t& transferred);
    int PassThroughOut(const char* path, const std::uint8_t* cdb, std::uint8_t cdbLength,
                       const void* source, std::uint32_t length, std::uint32_t& transferred);

    // Standard SCSI commands.
    int Inquiry(const char* path, std::uint8_t* reply, std::uint32_t length);
    int RequestSense(const char* path);
    // `transferred`, when given, receives the count the device delivered (see PassThroughIn).
    int ReadBufferCmd(const char* path, std::uint8_t mode, std::uint8_t bufferId,
                      std::uint32_t offset, std::uint8_t* reply, std::uint32_t length,
                      std::uint32_t* transferred = nullptr);
    int WriteBufferCmd(const char* path, std::uint8_t bufferId, std::uint8_t mode,
                       const std::uint8_t* data, std::uint32_t offset, std::uint32_t length);

    // Vendor commands of the bridge.
    int ReadBridgeInfo(const char* path, std::uint8_t* reply, std::uint32_t length,
                       std::uint32_t& transferred);
    int ReadBridgeInfoAlt(const char* path, std::uint8_t* reply, std::uint32_t length,
                          std::uint32_t& transferred);
    int ReadBridgeId(const char* path, std::uint8_t* reply);
    int ReadBusyStatus(const char* path, std::uint8_t* reply);
    int ReadFlashId(const char* path, std::uint8_t* reply);
    int ReadFlashType(const char* path, std::uint8_t* reply);
    int ReadChipName(const char* path, std::uint8_t* reply, std::uint32_t length);
    int GetNvram(const char* path, std::uint32_t address, std::uint8_t* reply, std::uint32_t length,
                 std::uint32_t* transferred = nullptr);
    int SetNvram(const char* path, std::uint32_t address, const std::uint8_t* data,
                 std::uint32_t length, std::uint8_t subCode);
    int ReadXdata(const char* path, std::uint8_t* reply, std::uint16_t address,
                  std::uint16_t length);
    int VendorB5Read(const char* path, std::uint8_t p, std::uint8_t q, std::uint8_t* reply,
                     std::uint32_t length);

    // Built on the commands.
    int WaitReady(const char* path);
    int CheckXdataRevision(const char* path);

    // The platform's sleep, for the waits of the update engine.
    void Sleep(std::uint32_t milliseconds) { io_.Sleep(milliseconds); }

    // How many times a command found its device path would not open: the device is gone, or
    // another program holds it (an exclusive open refused). Callers compare two readings to
    // tell a device that went away from one that refused a command.
    std::uint32_t RefusedOpens() const { return refusedOpens_; }

    // How many data-out requests (WRITE BUFFER, SetNvram) were handed to the port on an open
    // device: each may have reached the device, whatever the port answered. A command whose
    // open was refused sent nothing and is not counted.
    std::uint32_t WritesSent() const { return writesSent_; }

private:
    int VendorIn(const char* path, const std::array<std::uint8_t, kVendorCdbLength>& cdb,
                 void* reply, std::uint32_t length);

    DeviceIo& io_;
    std::uint32_t refusedOpens_ = 0;
    std::uint32_t writesSent_ = 0;
};
