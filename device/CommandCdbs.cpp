/*
 * Turns command parameters into CDBs and CDBs back into parameters. The frame helpers fix the byte
 * positions that several commands share, and the public builders add opcode, function and fixed
 * sizes. DecodeCdb runs the other way in two steps: Candidate picks a command and reads its
 * fields, then Rebuilds feeds these to the same builders and compares the bytes. A layout change
 * in a builder therefore needs the same change in Candidate, or the tool's own CDBs stop decoding.
 * No state is kept between calls.
 */
#include "device/CommandCdbs.h"

#include <algorithm>

#include "device/BigEndian.h"

namespace {

// Length goes to bytes 2..4 and address to bytes 8..10, both 24 bits wide; higher bits are
// dropped. A length of 0x200 becomes 00 02 00.
VendorCdb DfFrame(std::uint8_t byte1, std::uint32_t length, std::uint32_t address,
                  std::uint8_t function) {
    // Bytes not listed in the braces are set to zero, which the byte-for-byte comparison in Same
    // relies on.
    VendorCdb cdb{kOpDfFrame, byte1};
    WriteBigEndian(&cdb[2], length, 3);
    WriteBigEndian(&cdb[8], address, 3);
    cdb[kDfFunctionByte] = function;
    return cdb;
}

// `size` is written into the frame only; the transfer length is chosen separately by the sending
// command.
VendorCdb FfFrame(std::uint8_t function, std::uint8_t size) {
    return VendorCdb{kOpFfFrame, kFfQuery, function, size};
}

// Offset fills bytes 3..5 and length bytes 6..8, so each is limited to 0xFFFFFF. A 64 KiB length
// is written as 01 00 00.
BufferCdb BufferFrame(std::uint8_t opcode, std::uint8_t mode, std::uint8_t bufferId,
                      std::uint32_t offset, std::uint32_t length) {
    BufferCdb cdb{opcode, mode, bufferId};
    WriteBigEndian(&cdb[3], offset, 3);
    WriteBigEndian(&cdb[6], length, 3);
    return cdb;
}

template <std::size_t N>
bool Same(std::span<const std::uint8_t> cdb, const std::array<std::uint8_t, N>& built) {
    // The size test must come first, because std::equal reads N bytes from `cdb` without knowing
    // where it ends.
    return cdb.size() == N && std::equal(built.begin(), built.end(), cdb.begin());
}

// The fields of a CDB whose opcode names a command, read where that command carries them;
// whether the CDB is exactly that command's is checked by building it again.
std::optional<DecodedCdb> Candidate(std::span<const std::uint8_t> cdb) {
    using C = BridgeCommand;
    DecodedCdb d;
    // The size is tested before cdb[0] is touched, so an empty span falls through to the next
    // check and is refused there.
    if (cdb.size() == kBufferCdbLength && (cdb[0] == kOpReadBuffer || cdb[0] == kOpWriteBuffer)) {
        d.command = cdb[0] == kOpReadBuffer ? C::ReadBuffer : C::WriteBuffer;
        d.mode = cdb[1];
        d.bufferId = cdb[2];
        d.offset = ReadBigEndian(&cdb[3], 3);
        d.length = ReadBigEndian(&cdb[6], 3);
        return d;
    }
    if (cdb.size() != kVendorCdbLength) {
        return std::nullopt;
    }
    switch (cdb[0]) {
        case kOpInquiry:
            d.command = C::Inquiry;
            d.length = cdb[4];
            return d;
        case kOpRequestSense:
            // Commands with a fixed size leave d.length at 0. A REQUEST SENSE with another
            // allocation length is still picked here, but fails the comparison in Rebuilds.
            d.command = C::RequestSense;
            return d;
        case kOpBridgeInfo:
            d.command = C::BridgeInfo;
            return d;
        case kOpBridgeInfoAlt:
            d.command = C::BridgeInfoAlt;
            return d;
        case kOpVendorB5:
            d.command = C::VendorB5;
            d.p = cdb[5];
            d.q = cdb[8];
            return d;
        case kOpFfFrame:
            switch (cdb[2]) {
                case kFfBusyStatus:
                    d.command = C::BusyStatus;
                    return d;
                case kFfFlashId:
                    d.command = C::FlashId;
                    return d;
                case kFfFlashType:
                    d.command = C::FlashType;
                    return d;
                case kFfChipName:
                    d.command = C::ChipName;
                    return d;
                default:
                    return std::nullopt;
            }
        // The function of this frame sits in a different byte, so it is resolved by the second
        // switch below.
        case kOpDfFrame:
            break;
        default:
            return std::nullopt;
    }
    switch (cdb[kDfFunctionByte]) {
        case kDfBridgeId:
            d.command = C::BridgeId;
            return d;
        case kDfReadXdata:
            d.command = C::ReadXdata;
            // Only two length bytes are read, and the address starts at byte 6, not at byte 8 as
            // in the NVRAM commands.
            d.length = ReadBigEndian(&cdb[3], 2);
            d.address = ReadBigEndian(&cdb[6], 2);
            return d;
        case kDfGetNvram:
        case kDfSetNvram:
            d.command = cdb[kDfFunctionByte] == kDfGetNvram ? C::GetNvram : C::SetNvram;
            // Byte 1 is taken unmasked on purpose of the comparison: a SetNvram CDB with 0x10
            // there is rebuilt with 0x10 & 0x87 = 0 and so refused.
            d.subCode = d.command == C::SetNvram ? cdb[1] : 0;
            d.length = ReadBigEndian(&cdb[2], 3);
            d.address = ReadBigEndian(&cdb[8], 3);
            return d;
        default:
            return std::nullopt;
    }
}

// Bytes that Candidate never looked at are checked here, since the builder sets each of them to a
// known value. A new command needs a case in both functions; without one here it ends at the final
// false.
bool Rebuilds(std::span<const std::uint8_t> cdb, const DecodedCdb& d) {
    using C = BridgeCommand;
    switch (d.command) {
        case C::Inquiry:
            return Same(cdb, InquiryCdb(d.length));
        case C::RequestSense:
            return Same(cdb, RequestSenseCdb());
        case C::BridgeInfo:
            return Same(cdb, BridgeInfoCdb());
        case C::BridgeInfoAlt:
            return Same(cdb, BridgeInfoAltCdb());
        case C::BridgeId:
            return Same(cdb, BridgeIdCdb());
        case C::BusyStatus:
            return Same(cdb, BusyStatusCdb());
        case C::FlashId:
            return Same(cdb, FlashIdCdb());
        case C::FlashType:
            return Same(cdb, FlashTypeCdb());
        case C::ChipName:
            return Same(cdb, ChipNameCdb());
        case C::GetNvram:
            return Same(cdb, GetNvramCdb(d.address, d.length));
        case C::SetNvram:
            return Same(cdb, SetNvramCdb(d.address, d.length, d.subCode));
        case C::ReadXdata:
            // The casts lose nothing, as Candidate read both values from two-byte fields.
            return Same(cdb, ReadXdataCdb(static_cast<std::uint16_t>(d.address),
                                          static_cast<std::uint16_t>(d.length)));
        case C::VendorB5:
            return Same(cdb, VendorB5Cdb(d.p, d.q));
        case C::ReadBuffer:
            return Same(cdb, ReadBufferCdb(d.mode, d.bufferId, d.offset, d.length));
        case C::WriteBuffer:
            return Same(cdb, WriteBufferCdb(d.mode, d.bufferId, d.offset, d.length));
    }
    return false;
}

}  // namespace

// Only the low 8 bits fit in byte 4, so the length field can express at most 255 bytes.
VendorCdb InquiryCdb(std::uint32_t length) {
    return VendorCdb{kOpInquiry, 0, 0, 0, static_cast<std::uint8_t>(length)};
}

VendorCdb RequestSenseCdb() {
    return VendorCdb{kOpRequestSense, 0, 0, 0, static_cast<std::uint8_t>(kSenseLength)};
}

VendorCdb BridgeInfoCdb() {
    return VendorCdb{kOpBridgeInfo, kBridgeSignature0, kBridgeSignature1};
}

VendorCdb BridgeInfoAltCdb() {
    return VendorCdb{kOpBridgeInfoAlt, kBridgeSignature0, kBridgeSignature1};
}

VendorCdb BridgeIdCdb() {
    return DfFrame(kDfRead, kBridgeIdLength, 0, kDfBridgeId);
}

VendorCdb GetNvramCdb(std::uint32_t address, std::uint32_t length) {
    return DfFrame(kDfRead, length, address, kDfGetNvram);
}

VendorCdb SetNvramCdb(std::uint32_t address, std::uint32_t length, std::uint8_t subCode) {
    // The mask keeps bit 7 and bits 0..2. It clears 0x10, so a write cannot carry the kDfRead
    // marker in byte 1.
    return DfFrame(subCode & kSetNvramSubCodeMask, length, address, kDfSetNvram);
}

// Built by hand because DfFrame would put the address at bytes 8..10. Reading 4 bytes at 0x1234
// gives 00 04 in bytes 3..4 and 12 34 in bytes 6..7.
VendorCdb ReadXdataCdb(std::uint16_t address, std::uint16_t length) {
    VendorCdb cdb{kOpDfFrame, kDfRead};
    WriteBigEndian(&cdb[3], length, 2);
    WriteBigEndian(&cdb[6], address, 2);
    cdb[kDfFunctionByte] = kDfReadXdata;
    return cdb;
}

VendorCdb BusyStatusCdb() {
    return FfFrame(kFfBusyStatus, 0);
}

VendorCdb FlashIdCdb() {
    return FfFrame(kFfFlashId, kFlashReplyLength);
}

VendorCdb FlashTypeCdb() {
    return FfFrame(kFfFlashType, kFlashReplyLength);
}

VendorCdb ChipNameCdb() {
    return FfFrame(kFfChipName, kFfChipNameSize);
}

// Candidate reads the two parameters back from these same bytes, 5 and 8.
VendorCdb VendorB5Cdb(std::uint8_t p, std::uint8_t q) {
    VendorCdb cdb{kOpVendorB5};
    cdb[5] = p;
    cdb[8] = q;
    return cdb;
}

BufferCdb ReadBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                        std::uint32_t length) {
    return BufferFrame(kOpReadBuffer, mode, bufferId, offset, length);
}

BufferCdb WriteBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                         std::uint32_t length) {
    return BufferFrame(kOpWriteBuffer, mode, bufferId, offset, length);
}

// An INQUIRY starting 12 01 00 00 24 shows why both steps are needed: Candidate accepts it with
// length 0x24, but InquiryCdb writes 0 in byte 1, so the result is nothing.
std::optional<DecodedCdb> DecodeCdb(std::span<const std::uint8_t> cdb) {
    const std::optional<DecodedCdb> decoded = Candidate(cdb);
    if (!decoded || !Rebuilds(cdb, *decoded)) {
        return std::nullopt;
    }
    return decoded;
}

// Must stay in step with the commands that IDEAccess sends through PassThroughOut; a command not
// named here is reported as not sending data.
bool IsDataOutCommand(BridgeCommand command) {
    return command == BridgeCommand::WriteBuffer || command == BridgeCommand::SetNvram;
}

// Returns string literals, which callers must not free. A value outside the enumeration falls past
// the switch and yields "UNKNOWN".
const char* BridgeCommandName(BridgeCommand command) {
    switch (command) {
        case BridgeCommand::Inquiry:
            return "INQUIRY";
        case BridgeCommand::RequestSense:
            return "REQUEST_SENSE";
        case BridgeCommand::BridgeInfo:
            return "BRIDGE_INFO";
        case BridgeCommand::BridgeInfoAlt:
            return "BRIDGE_INFO_ALT";
        case BridgeCommand::BridgeId:
            return "BRIDGE_ID";
        case BridgeCommand::BusyStatus:
            return "BUSY_STATUS";
        case BridgeCommand::FlashId:
            return "FLASH_ID";
        case BridgeCommand::FlashType:
            return "FLASH_TYPE";
        case BridgeCommand::ChipName:
            return "CHIP_NAME";
        case BridgeCommand::GetNvram:
            return "GET_NVRAM";
        case BridgeCommand::SetNvram:
            return "SET_NVRAM";
        case BridgeCommand::ReadXdata:
            return "READ_XDATA";
        case BridgeCommand::VendorB5:
            return "VENDOR_B5";
        case BridgeCommand::ReadBuffer:
            return "READ_BUFFER";
        case BridgeCommand::WriteBuffer:
            return "WRITE_BUFFER";
    }
    return "UNKNOWN";
}
