// The bridge command set: every CDB the tool sends, built in one place.
#include <cstdio>
#include <cstdlib>

#include "device/BigEndian.h"
#include "device/IDEAccess.h"

namespace {

constexpr std::uint8_t kOpInquiry = 0x12;
constexpr std::uint8_t kOpRequestSense = 0x03;
constexpr std::uint8_t kOpBridgeInfo = 0xE0;
constexpr std::uint8_t kOpBridgeInfoAlt = 0xFE;
constexpr std::uint8_t kOpFfFrame = 0xFF;
constexpr std::uint8_t kOpVendorB5 = 0xB5;

// Byte 1 of the DF frame for reads, and its functions in byte 11.
constexpr std::uint8_t kDfRead = 0x10;
constexpr std::uint8_t kDfReadXdata = 0xFD;
constexpr std::uint8_t kDfBridgeId = 0xFF;
constexpr std::uint8_t kSetNvramSubCodeMask = 0x87;

// Byte 1 of the FF frame, its functions in byte 2 and the reply sizes in byte 3.
constexpr std::uint8_t kFfQuery = 0x04;
constexpr std::uint8_t kFfBusyStatus = 0x12;
constexpr std::uint8_t kFfFlashId = 0x15;
constexpr std::uint8_t kFfFlashType = 0x23;
constexpr std::uint8_t kFfChipName = 0x30;
constexpr std::uint8_t kFfChipNameSize = 0x08;
constexpr std::uint32_t kBusyStatusLength = 1;
constexpr std::uint8_t kBusyBit = 0x01;

// CheckXdataRevision reads this many bytes; the revision is the byte at kXdataRevisionByte.
constexpr std::uint16_t kXdataRevisionLength = 4;
constexpr std::size_t kXdataRevisionByte = 1;

using VendorCdb = std::uint8_t[kVendorCdbLength];
using BufferCdb = std::uint8_t[kBufferCdbLength];

void FillDfFrame(VendorCdb& cdb, std::uint8_t byte1, std::uint32_t length, std::uint32_t address,
                 std::uint8_t function) {
    cdb[0] = kOpDfFrame;
    cdb[1] = byte1;
    WriteBigEndian(&cdb[2], length, 3);
    WriteBigEndian(&cdb[8], address, 3);
    cdb[kDfFunctionByte] = function;
}

void FillFfFrame(VendorCdb& cdb, std::uint8_t function, std::uint8_t size) {
    cdb[0] = kOpFfFrame;
    cdb[1] = kFfQuery;
    cdb[2] = function;
    cdb[3] = size;
}

void FillBufferCdb(BufferCdb& cdb, std::uint8_t opcode, std::uint8_t mode, std::uint8_t bufferId,
                   std::uint32_t offset, std::uint32_t length) {
    cdb[0] = opcode;
    cdb[1] = mode;
    cdb[2] = bufferId;
    WriteBigEndian(&cdb[3], offset, 3);
    WriteBigEndian(&cdb[6], length, 3);
}

}  // namespace

[[noreturn]] void AssertionFailed(const char* condition, const char* module, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, module, line);
    std::fflush(stderr);
    std::abort();
}

int IDEAccess::VendorIn(const char* path, const VendorCdb& cdb, void* reply, std::uint32_t length) {
    std::uint32_t transferred = 0;
    return PassThroughIn(path, cdb, kVendorCdbLength, reply, length, transferred);
}

int IDEAccess::Inquiry(const char* path, std::uint8_t* reply, std::uint32_t length) {
    VendorCdb cdb{kOpInquiry, 0, 0, 0, static_cast<std::uint8_t>(length)};
    return VendorIn(path, cdb, reply, length);
}

int IDEAccess::RequestSense(const char* path) {
    std::uint8_t sense[kSenseLength] = {};
    VendorCdb cdb{kOpRequestSense, 0, 0, 0, static_cast<std::uint8_t>(kSenseLength)};
    return VendorIn(path, cdb, sense, kSenseLength);
}

int IDEAccess::ReadBufferCmd(const char* path, std::uint8_t mode, std::uint8_t bufferId,
                             std::uint32_t offset, std::uint8_t* reply, std::uint32_t length,
                             std::uint32_t* transferred) {
    BufferCdb cdb{};
    FillBufferCdb(cdb, kOpReadBuffer, mode, bufferId, offset, length);
    std::uint32_t moved = 0;
    const int result = PassThroughIn(path, cdb, kBufferCdbLength, reply, length, moved);
    if (transferred != nullptr) {
        *transferred = moved;
    }
    if (result == 0) {
        RequestSense(path);
    }
    return result;
}

int IDEAccess::WriteBufferCmd(const char* path, std::uint8_t bufferId, std::uint8_t mode,
                              const std::uint8_t* data, std::uint32_t offset,
                              std::uint32_t length) {
    BufferCdb cdb{};
    FillBufferCdb(cdb, kOpWriteBuffer, mode, bufferId, offset, length);
    std::uint32_t transferred = 0;
    const int result = PassThroughOut(path, cdb, kBufferCdbLength, data, length, transferred);
    if (result == 0) {
        RequestSense(path);
    }
    return result;
}

int IDEAccess::ReadBridgeInfo(const char* path, std::uint8_t* reply, std::uint32_t length,
                              std::uint32_t& transferred) {
    VendorCdb cdb{kOpBridgeInfo, kBridgeSignature0, kBridgeSignature1};
    return PassThroughIn(path, cdb, kVendorCdbLength, reply, length, transferred);
}

int IDEAccess::ReadBridgeInfoAlt(const char* path, std::uint8_t* reply, std::uint32_t length,
                                 std::uint32_t& transferred) {
    VendorCdb cdb{kOpBridgeInfoAlt, kBridgeSignature0, kBridgeSignature1};
    return PassThroughIn(path, cdb, kVendorCdbLength, reply, length, transferred);
}

int IDEAccess::ReadBridgeId(const char* path, std::uint8_t* reply) {
    VendorCdb cdb{};
    FillDfFrame(cdb, kDfRead, kBridgeIdLength, 0, kDfBridgeId);
    return VendorIn(path, cdb, reply, kBridgeIdLength);
}

int IDEAccess::GetNvram(const char* path, std::uint32_t address, std::uint8_t* reply,
                        std::uint32_t length, std::uint32_t* transferred) {
    VendorCdb cdb{};
    FillDfFrame(cdb, kDfRead, length, address, kDfGetNvram);
    std::uint32_t moved = 0;
    const int result = PassThroughIn(path, cdb, kVendorCdbLength, reply, length, moved);
    if (transferred != nullptr) {
        *transferred = moved;
    }
    return result;
}

int IDEAccess::SetNvram(const char* path, std::uint32_t address, const std::uint8_t* data,
                        std::uint32_t length, std::uint8_t subCode) {
    VendorCdb cdb{};
    FillDfFrame(cdb, subCode & kSetNvramSubCodeMask, length, address, kDfSetNvram);
    std::uint32_t transferred = 0;
    return PassThroughOut(path, cdb, kVendorCdbLength, data, length, transferred);
}

int IDEAccess::ReadXdata(const char* path, std::uint8_t* reply, std::uint16_t address,
                         std::uint16_t length) {
    VendorCdb cdb{};
    cdb[0] = kOpDfFrame;
    cdb[1] = kDfRead;
    WriteBigEndian(&cdb[3], length, 2);
    WriteBigEndian(&cdb[6], address, 2);
    cdb[kDfFunctionByte] = kDfReadXdata;
    return VendorIn(path, cdb, reply, length);
}

int IDEAccess::ReadBusyStatus(const char* path, std::uint8_t* reply) {
    VendorCdb cdb{};
    FillFfFrame(cdb, kFfBusyStatus, 0);
    return VendorIn(path, cdb, reply, kBusyStatusLength);
}

int IDEAccess::ReadFlashId(const char* path, std::uint8_t* reply) {
    VendorCdb cdb{};
    FillFfFrame(cdb, kFfFlashId, kFlashReplyLength);
    return VendorIn(path, cdb, reply, kFlashReplyLength);
}

int IDEAccess::ReadFlashType(const char* path, std::uint8_t* reply) {
    VendorCdb cdb{};
    FillFfFrame(cdb, kFfFlashType, kFlashReplyLength);
    return VendorIn(path, cdb, reply, kFlashReplyLength);
}

int IDEAccess::ReadChipName(const char* path, std::uint8_t* reply, std::uint32_t length) {
    if (!(length >= kMinChipNameLength)) {
        AssertionFailed("length >= 0x08", "IDEAccess", 1560);
    }
    VendorCdb cdb{};
    FillFfFrame(cdb, kFfChipName, kFfChipNameSize);
    return VendorIn(path, cdb, reply, length);
}

int IDEAccess::VendorB5Read(const char* path, std::uint8_t p, std::uint8_t q, std::uint8_t* reply,
                            std::uint32_t length) {
    VendorCdb cdb{};
    cdb[0] = kOpVendorB5;
    cdb[5] = p;
    cdb[8] = q;
    return VendorIn(path, cdb, reply, length);
}

int IDEAccess::WaitReady(const char* path) {
    std::uint8_t status = 0;
    int count = 0;
    ReadBusyStatus(path, &status);
    while ((status & kBusyBit) != 0 && count < kWaitReadyRepeats) {
        io_.Sleep(kWaitReadySleepMs);
        ReadBusyStatus(path, &status);
        ++count;
    }
    return (status & kBusyBit) == 0 ? 1 : 0;
}

int IDEAccess::CheckXdataRevision(const char* path) {
    std::uint8_t reply[kXdataRevisionLength] = {};
    if (ReadXdata(path, reply, kXdataRevisionAddress, kXdataRevisionLength) == 0) {
        return 0;
    }
    return reply[kXdataRevisionByte] >= kXdataMinRevision ? 1 : 0;
}
