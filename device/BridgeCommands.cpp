// The bridge command set: every command the tool sends, on the CDBs of CommandCdbs.h.
#include <cstdio>
#include <cstdlib>

#include "device/CommandCdbs.h"
#include "device/IDEAccess.h"

namespace {

// WaitReady tests this bit alone, so a status byte of 0x02 counts as not busy and 0x03 as busy.
constexpr std::uint8_t kBusyBit = 0x01;

// CheckXdataRevision reads this many bytes; the revision is the byte at kXdataRevisionByte.
constexpr std::uint16_t kXdataRevisionLength = 4;
constexpr std::size_t kXdataRevisionByte = 1;

}  // namespace

[[noreturn]] void AssertionFailed(const char* condition, const char* module, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, module, line);
    // std::abort does not promise to flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Common path for reads whose callers need only the result. The transferred count is dropped here,
// so a short reply goes unnoticed; commands that must report the count call PassThroughIn
// themselves. `length` sets the transfer size only, and the length field inside `cdb` has to be
// made to agree by the caller.
int IDEAccess::VendorIn(const char* path, const VendorCdb& cdb, void* reply, std::uint32_t length) {
    std::uint32_t transferred = 0;
    return PassThroughIn(path, cdb.data(), kVendorCdbLength, reply, length, transferred);
}

int IDEAccess::Inquiry(const char* path, std::uint8_t* reply, std::uint32_t length) {
    return VendorIn(path, InquiryCdb(length), reply, length);
}

// The sense bytes land in a local buffer and are discarded. What counts is the exchange itself: in
// SCSI, REQUEST SENSE collects the sense data left pending by a failed command.
int IDEAccess::RequestSense(const char* path) {
    std::uint8_t sense[kSenseLength] = {};
    return VendorIn(path, RequestSenseCdb(), sense, kSenseLength);
}

int IDEAccess::ReadBufferCmd(const char* path, std::uint8_t mode, std::uint8_t bufferId,
                             std::uint32_t offset, std::uint8_t* reply, std::uint32_t length,
                             std::uint32_t* transferred) {
    const BufferCdb cdb = ReadBufferCdb(mode, bufferId, offset, length);
    std::uint32_t moved = 0;
    const int result = PassThroughIn(path, cdb.data(), kBufferCdbLength, reply, length, moved);
    // The count is handed out even when the command failed, so callers must look at the result
    // first.
    if (transferred != nullptr) {
        *transferred = moved;
    }
    // A result of 0 means failure. The sense read has its own result, which is ignored, so a
    // successful RequestSense cannot hide the failure returned below.
    if (result == 0) {
        RequestSense(path);
    }
    return result;
}

int IDEAccess::WriteBufferCmd(const char* path, std::uint8_t bufferId, std::uint8_t mode,
                              const std::uint8_t* data, std::uint32_t offset,
                              std::uint32_t length) {
    const BufferCdb cdb = WriteBufferCdb(mode, bufferId, offset, length);
    std::uint32_t transferred = 0;
    const int result =
        PassThroughOut(path, cdb.data(), kBufferCdbLength, data, length, transferred);
    if (result == 0) {
        RequestSense(path);
    }
    return result;
}

int IDEAccess::ReadBridgeInfo(const char* path, std::uint8_t* reply, std::uint32_t length,
                              std::uint32_t& transferred) {
    // The CDB is a temporary that lives until the end of this full expression, so its pointer is
    // valid for the whole call. Keeping data() in a variable first would leave it dangling.
    return PassThroughIn(path, BridgeInfoCdb().data(), kVendorCdbLength, reply, length,
                         transferred);
}

int IDEAccess::ReadBridgeInfoAlt(const char* path, std::uint8_t* reply, std::uint32_t length,
                                 std::uint32_t& transferred) {
    return PassThroughIn(path, BridgeInfoAltCdb().data(), kVendorCdbLength, reply, length,
                         transferred);
}

int IDEAccess::ReadBridgeId(const char* path, std::uint8_t* reply) {
    return VendorIn(path, BridgeIdCdb(), reply, kBridgeIdLength);
}

// `transferred` may be null when the count is not wanted. A failure here is not followed by
// RequestSense, unlike in ReadBufferCmd.
int IDEAccess::GetNvram(const char* path, std::uint32_t address, std::uint8_t* reply,
                        std::uint32_t length, std::uint32_t* transferred) {
    std::uint32_t moved = 0;
    const int result = PassThroughIn(path, GetNvramCdb(address, length).data(), kVendorCdbLength,
                                     reply, length, moved);
    if (transferred != nullptr) {
        *transferred = moved;
    }
    return result;
}

// `subCode` does not reach the device unchanged: SetNvramCdb masks it with 0x87, so 0x13 goes out
// as 0x03.
int IDEAccess::SetNvram(const char* path, std::uint32_t address, const std::uint8_t* data,
                        std::uint32_t length, std::uint8_t subCode) {
    std::uint32_t transferred = 0;
    return PassThroughOut(path, SetNvramCdb(address, length, subCode).data(), kVendorCdbLength,
                          data, length, transferred);
}

int IDEAccess::ReadXdata(const char* path, std::uint8_t* reply, std::uint16_t address,
                         std::uint16_t length) {
    return VendorIn(path, ReadXdataCdb(address, length), reply, length);
}

int IDEAccess::ReadBusyStatus(const char* path, std::uint8_t* reply) {
    return VendorIn(path, BusyStatusCdb(), reply, kBusyStatusLength);
}

int IDEAccess::ReadFlashId(const char* path, std::uint8_t* reply) {
    return VendorIn(path, FlashIdCdb(), reply, kFlashReplyLength);
}

int IDEAccess::ReadFlashType(const char* path, std::uint8_t* reply) {
    return VendorIn(path, FlashTypeCdb(), reply, kFlashReplyLength);
}

int IDEAccess::ReadChipName(const char* path, std::uint8_t* reply, std::uint32_t length) {
    // A length that is too small ends the process instead of returning 0. The CDB asks for a fixed
    // 8 bytes whatever `length` is; GetChipType's 40 only enlarges the transfer.
    if (!(length >= kMinChipNameLength)) {
        AssertionFailed("length >= 0x08", "IDEAccess", 1560);
    }
    return VendorIn(path, ChipNameCdb(), reply, length);
}

int IDEAccess::VendorB5Read(const char* path, std::uint8_t p, std::uint8_t q, std::uint8_t* reply,
                            std::uint32_t length) {
    return VendorIn(path, VendorB5Cdb(p, q), reply, length);
}

// Polls once without delay, then sleeps and polls up to kWaitReadyRepeats times. The last status
// read decides the answer, so a device that turns ready on the final poll still yields 1.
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
    // A failed read and a revision that is too low both give 0; callers cannot tell them apart.
    if (ReadXdata(path, reply, kXdataRevisionAddress, kXdataRevisionLength) == 0) {
        return 0;
    }
    return reply[kXdataRevisionByte] >= kXdataMinRevision ? 1 : 0;
}
