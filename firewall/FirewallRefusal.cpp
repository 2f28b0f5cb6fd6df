#include "firewall/FirewallRefusal.h"

#include <cstdio>

#include "firewall/DeviceRequest.h"

namespace {

// Names of the SCSI operation codes a hostile client would send first; the rest are named by
// their code alone.
struct OpcodeName {
    std::uint8_t opcode;
    const char* name;
};
constexpr OpcodeName kOpcodeNames[] = {
    {0x00, "TEST UNIT READY"},
    {0x03, "REQUEST SENSE"},
    {0x04, "FORMAT UNIT"},
    {0x08, "READ(6)"},
    {0x0A, "WRITE(6)"},
    {0x12, "INQUIRY"},
    {0x15, "MODE SELECT(6)"},
    {0x1A, "MODE SENSE(6)"},
    {0x1B, "START STOP UNIT"},
    {0x25, "READ CAPACITY(10)"},
    {0x28, "READ(10)"},
    {0x2A, "WRITE(10)"},
    {0x2E, "WRITE AND VERIFY(10)"},
    {0x35, "SYNCHRONIZE CACHE(10)"},
    {0x3B, "WRITE BUFFER"},
    {0x3C, "READ BUFFER"},
    {0x41, "WRITE SAME(10)"},
    {0x42, "UNMAP"},
    {0x48, "SANITIZE"},
    {0x55, "MODE SELECT(10)"},
    {0x5A, "MODE SENSE(10)"},
    {0x85, "ATA PASS-THROUGH(16)"},
    {0x88, "READ(16)"},
    {0x8A, "WRITE(16)"},
    {0x93, "WRITE SAME(16)"},
    {0x9E, "SERVICE ACTION IN(16)"},
    {0xA1, "ATA PASS-THROUGH(12)"},
    {0xA8, "READ(12)"},
    {0xAA, "WRITE(12)"},
};

std::string Format(const char* format, std::uint32_t value) {
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

std::string NotInCommandSet(std::uint32_t opcode) {
    for (const OpcodeName& known : kOpcodeNames) {
        if (known.opcode == opcode) {
            return std::string(known.name) +
                   Format(" (opcode 0x%02X) is not a command of the bridge's command set", opcode);
        }
    }
    return Format("opcode 0x%02X is not a command of the bridge's command set", opcode);
}

}  // namespace

std::string DescribeRefusal(const FirewallVerdict& verdict) {
    using R = FirewallRefusal;
    switch (verdict.refusal) {
        case R::None:
            return "allowed";
        case R::Malformed:
            return "malformed request";
        case R::CdbTooLong:
            return Format("a CDB of %u bytes, longer than 16", verdict.detail);
        case R::TransferTooLong:
            return Format("a transfer of %u bytes, more than the helper's buffers hold (",
                          verdict.detail) +
                   std::to_string(kMaxRequestTransfer) + ")";
        case R::TimeoutNotOfTheSet:
            return Format("a timeout of %u s, not the command set's for this CDB", verdict.detail);
        case R::PathNotListed:
            return "a path the disk list does not name";
        case R::NotUsbMassStorage:
            return "a vendor command to a disk that is not on USB mass storage";
        case R::InAnotherClientsUpdate:
            return "the device is in another client's update";
        case R::NotInCommandSet:
            return NotInCommandSet(verdict.detail);
        case R::NotAsTheSetSends:
            return "a command with a direction or length the command set never sends it with";
        case R::ParametersNotUsed:
            return "a command with parameters the tool never sends";
        case R::SenseNotAfterFailure:
            return "REQUEST SENSE that does not follow a failed buffer command";
        case R::OutsideUpdateSession:
            return "a data-out command outside an update session";
        case R::NotTheUpdatesPath:
            return "a data-out command to another device than the update's";
        case R::SessionAlreadyOpen:
            return "an update session is open already";
        case R::BridgeModeUnknown:
            return "a data-out command before the update read the bridge information block";
        case R::NoImage:
            return "the helper carries no image it could write";
        case R::NotOfThisUpdate:
            return "a mode, buffer, offset, sub-code or address the update never writes";
        case R::BytesDiffer:
            return Format("WRITE BUFFER data differing from the helper's image at byte %u",
                          verdict.detail);
        case R::NvramNotRead:
            return "SetNvram of a block the update did not read";
        case R::NvramBytesChanged:
            return Format("SetNvram changing byte %u of the block the update read", verdict.detail);
        case R::NotAuthorized:
            return "not authorised to read the disks and bridges";
    }
    return "refused";
}
