// Why the command firewall refused a request: one reason of a fixed list, with the opcode,
// byte, length or offset it concerns.
#pragma once

#include <cstdint>
#include <string>

enum class FirewallRefusal : std::uint8_t {
    None,
    // The request itself.
    Malformed,           // no CDB, no path, a direction that is neither, data that do not fit
    CdbTooLong,          // `detail` is the CDB's length
    TransferTooLong,     // `detail` is the transfer length asked for
    TimeoutNotOfTheSet,  // `detail` is the timeout asked for, in seconds
    // Where it goes.
    PathNotListed,           // a path the disk list does not name
    NotUsbMassStorage,       // a vendor command to a disk that is not on USB mass storage
    InAnotherClientsUpdate,  // the path is in another client's update session
    // What it is.
    NotInCommandSet,       // `detail` is the opcode
    NotAsTheSetSends,      // a command of the set with a direction or length it is never sent with
    ParametersNotUsed,     // a command of the set with parameters the tool never sends
    SenseNotAfterFailure,  // REQUEST SENSE that does not follow a failed buffer command
    // Data-out and the update session.
    OutsideUpdateSession,  // a data-out command (or exclusive open) without an update session
    NotTheUpdatesPath,     // a data-out command to another path than the session's
    SessionAlreadyOpen,    // a second session of the client, or of another on the path
    BridgeModeUnknown,     // no bridge information block read in the session yet
    NoImage,               // the helper carries no firmware image (or loader) it can write
    NotOfThisUpdate,       // a mode, buffer, offset, sub-code or address the update never sends
    BytesDiffer,           // `detail` is the first byte, counted in the image, that differs
    NvramNotRead,          // SetNvram without the block read in this session
    NvramBytesChanged,     // `detail` is the first byte of the block changed that may not be
    // The client.
    NotAuthorized,  // the client is not authorised to reach the devices (polkit)
};

struct FirewallVerdict {
    FirewallRefusal refusal = FirewallRefusal::None;
    std::uint32_t detail = 0;

    bool Allowed() const { return refusal == FirewallRefusal::None; }
    bool operator==(const FirewallVerdict&) const = default;
};

// The reason in words for a person, one line without a line break, e.g. "READ(10) (opcode
// 0x28) is not a command of the bridge's command set".
std::string DescribeRefusal(const FirewallVerdict& verdict);
