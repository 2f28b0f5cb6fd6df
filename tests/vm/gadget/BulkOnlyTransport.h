// USB Mass Storage Bulk-Only Transport, device side: reads a Command Block Wrapper from the
// bulk-out endpoint, moves the data phase, lets a SCSI target carry out the command, and
// answers with a Command Status Wrapper carrying the residue and the status.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/ScsiTarget.h"

inline constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
inline constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"
inline constexpr std::size_t kCbwLength = 31;
inline constexpr std::size_t kCswLength = 13;
inline constexpr std::size_t kCbwMaxCdbLength = 16;
inline constexpr std::uint8_t kCbwFlagDataIn = 0x80;
// The largest data phase served; usb-storage asks for at most 120 KiB at high speed.
inline constexpr std::uint32_t kMaxDataPhase = 1U << 20;

enum class CswStatus : std::uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

struct Cbw {
    std::uint32_t tag = 0;
    std::uint32_t dataLength = 0;
    bool dataIn = false;
    std::uint8_t lun = 0;
    std::uint8_t cdbLength = 0;
    std::array<std::uint8_t, kCbwMaxCdbLength> cdb{};
};

// A CBW is valid when it is exactly 31 bytes with the signature and a CDB of 1..16 bytes.
std::optional<Cbw> ParseCbw(const std::uint8_t* bytes, std::size_t length);
std::array<std::uint8_t, kCswLength> BuildCsw(std::uint32_t tag, std::uint32_t residue,
                                              CswStatus status);

// The two bulk endpoints of the function.
class BulkEndpoints {
public:
    virtual ~BulkEndpoints() = default;
    // Reads one transfer of at most `capacity` bytes from bulk-out; the count, or -1 when the
    // endpoint is gone (the host disconnected or the function was disabled).
    virtual long Receive(std::uint8_t* buffer, std::size_t capacity) = 0;
    // Writes one transfer to bulk-in (a zero length sends a zero-length packet).
    virtual bool Send(const std::uint8_t* data, std::size_t length) = 0;
    // The packet size of both endpoints at the speed the host connected with.
    virtual std::size_t MaxPacket() const = 0;
    // Blocks until the host resets the transport (Bulk-Only Mass Storage Reset) or goes away.
    virtual void WaitForReset() = 0;
};

// Faults a test can arm for the next data-in command with a given opcode.
enum class TransportFault : std::uint8_t {
    Overrun,  // send more than the host asked for: the host must recover
    Hang,     // answer nothing until the host resets the transport
};

struct TransportCounters {
    std::uint32_t commands = 0;           // valid CBWs served
    std::uint32_t failed = 0;             // CSWs with status Failed
    std::uint32_t senseAfterFailure = 0;  // REQUEST SENSE directly after a failed command
    std::uint32_t dataOut = 0;            // commands with a data-out phase
    std::uint32_t invalidCbws = 0;
};

class BulkOnlyTransport {
public:
    BulkOnlyTransport(BulkEndpoints& endpoints, ScsiTarget& target)
        : endpoints_(endpoints), target_(target) {}

    // Serves one command. False when the endpoints went away part-way: the command is
    // dropped, the target has not seen it unless its data phase was complete.
    bool ServeOne();

    const TransportCounters& Counters() const { return counters_; }

    // Arms `fault` for the next data-in command whose CDB starts with `opcode`; an overrun
    // sends `extra` bytes beyond the host's length. May be called from another thread.
    void ArmFault(std::uint8_t opcode, TransportFault fault, std::uint32_t extra = 0);

private:
    struct ArmedFault {
        std::uint8_t opcode;
        TransportFault fault;
        std::uint32_t extra;
    };
    // Takes the armed fault if it applies to `cbw`.
    std::optional<ArmedFault> TakeFault(const Cbw& cbw);

    bool ReceiveAll(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& received);
    bool SendDataIn(const std::uint8_t* data, std::uint32_t sent, std::uint32_t expected);

    BulkEndpoints& endpoints_;
    ScsiTarget& target_;
    std::vector<std::uint8_t> data_;
    TransportCounters counters_;
    bool lastFailed_ = false;
    std::mutex faultMutex_;
    std::optional<ArmedFault> armed_;
};
