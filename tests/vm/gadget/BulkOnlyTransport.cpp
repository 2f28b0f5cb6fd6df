#include "tests/vm/gadget/BulkOnlyTransport.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint8_t kRequestSenseOpcode = 0x03;
// A CBW arrives as one short packet; room for a full high-speed packet takes any host.
constexpr std::size_t kCbwReceiveSize = 512;

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void PutLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

std::optional<Cbw> ParseCbw(const std::uint8_t* bytes, std::size_t length) {
    if (length != kCbwLength || LittleEndian32(bytes) != kCbwSignature) {
        return std::nullopt;
    }
    Cbw cbw;
    cbw.tag = LittleEndian32(&bytes[4]);
    cbw.dataLength = LittleEndian32(&bytes[8]);
    cbw.dataIn = (bytes[12] & kCbwFlagDataIn) != 0;
    cbw.lun = bytes[13] & 0x0F;
    cbw.cdbLength = bytes[14] & 0x1F;
    if (cbw.cdbLength == 0 || cbw.cdbLength > kCbwMaxCdbLength) {
        return std::nullopt;
    }
    std::memcpy(cbw.cdb.data(), &bytes[15], kCbwMaxCdbLength);
    return cbw;
}

std::array<std::uint8_t, kCswLength> BuildCsw(std::uint32_t tag, std::uint32_t residue,
                                              CswStatus status) {
    std::array<std::uint8_t, kCswLength> csw{};
    PutLittleEndian32(&csw[0], kCswSignature);
    PutLittleEndian32(&csw[4], tag);
    PutLittleEndian32(&csw[8], residue);
    csw[12] = static_cast<std::uint8_t>(status);
    return csw;
}

bool BulkOnlyTransport::ReceiveAll(std::uint8_t* buffer, std::uint32_t length,
                                   std::uint32_t& received) {
    received = 0;
    while (received < length) {
        const std::uint32_t wanted = length - received;
        const long count = endpoints_.Receive(buffer + received, wanted);
        if (count < 0) {
            return false;
        }
        received += static_cast<std::uint32_t>(count);
        if (static_cast<std::uint32_t>(count) < wanted) {
            break;  // a short packet ends the host's data phase early
        }
    }
    return true;
}

// Sends what the target delivered. When that is less than the host asked for and ends on a
// packet boundary, a zero-length packet tells the host the data phase is over.
bool BulkOnlyTransport::SendDataIn(const std::uint8_t* data, std::uint32_t sent,
                                   std::uint32_t expected) {
    if (sent != 0 && !endpoints_.Send(data, sent)) {
        return false;
    }
    if (sent < expected && sent % endpoints_.MaxPacket() == 0) {
        return endpoints_.Send(data, 0);
    }
    return true;
}

void BulkOnlyTransport::ArmFault(std::uint8_t opcode, TransportFault fault, std::uint32_t extra) {
    const std::lock_guard lock(faultMutex_);
    armed_ = ArmedFault{opcode, fault, extra};
}

std::optional<BulkOnlyTransport::ArmedFault> BulkOnlyTransport::TakeFault(const Cbw& cbw) {
    const std::lock_guard lock(faultMutex_);
    if (!armed_ || !cbw.dataIn || cbw.dataLength == 0 || cbw.cdb[0] != armed_->opcode) {
        return std::nullopt;
    }
    return std::exchange(armed_, std::nullopt);
}

bool BulkOnlyTransport::ServeOne() {
    std::array<std::uint8_t, kCbwReceiveSize> packet{};
    const long count = endpoints_.Receive(packet.data(), packet.size());
    if (count < 0) {
        return false;
    }
    const std::optional<Cbw> cbw = ParseCbw(packet.data(), static_cast<std::size_t>(count));
    if (!cbw) {
        // Not a command; usb-storage never sends one. Wait for the next packet.
        ++counters_.invalidCbws;
        return true;
    }
    ++counters_.commands;
    const std::optional<ArmedFault> fault = TakeFault(*cbw);
    if (fault && fault->fault == TransportFault::Hang) {
        endpoints_.WaitForReset();
        return false;
    }
    const bool senseRequest = cbw->cdb[0] == kRequestSenseOpcode;
    if (senseRequest && lastFailed_) {
        ++counters_.senseAfterFailure;
    }

    // A phase the transport cannot hold, or a LUN it does not have, fails without reaching
    // the target; data-out bytes are still taken in so the host can read the status.
    const bool servable = cbw->dataLength <= kMaxDataPhase && cbw->lun == 0;
    data_.assign(std::min(cbw->dataLength, kMaxDataPhase), 0);
    std::uint32_t received = 0;
    if (!cbw->dataIn && cbw->dataLength != 0) {
        ++counters_.dataOut;
        if (!ReceiveAll(data_.data(), static_cast<std::uint32_t>(data_.size()), received)) {
            return false;
        }
    }

    ScsiOutcome outcome{kScsiStatusCheckCondition, 0};
    CswStatus status = CswStatus::Failed;
    if (!servable) {
        status = CswStatus::PhaseError;
    } else if (!cbw->dataIn && received < cbw->dataLength) {
        status = CswStatus::PhaseError;  // the host sent less than its CBW announced
    } else {
        const auto direction = cbw->dataIn ? DataDirection::In : DataDirection::Out;
        outcome = target_.Execute(cbw->cdb.data(), cbw->cdbLength, direction, data_.data(),
                                  cbw->dataLength);
        outcome.transferred = std::min(outcome.transferred, cbw->dataLength);
        status = outcome.status == kScsiStatusGood ? CswStatus::Passed : CswStatus::Failed;
    }
    if (fault && fault->fault == TransportFault::Overrun) {
        // The whole length and more, in one transfer.
        data_.resize(std::size_t{cbw->dataLength} + fault->extra, 0);
        if (!endpoints_.Send(data_.data(), data_.size())) {
            return false;
        }
    } else if (cbw->dataIn && cbw->dataLength != 0 &&
               !SendDataIn(data_.data(), outcome.transferred, cbw->dataLength)) {
        return false;
    }

    lastFailed_ = status == CswStatus::Failed;
    if (lastFailed_) {
        ++counters_.failed;
    }
    const auto csw = BuildCsw(cbw->tag, cbw->dataLength - outcome.transferred, status);
    return endpoints_.Send(csw.data(), csw.size());
}
