// Names the commands of the bridge command set by their CDB, for simulated devices, fault
// plans and the readable form of recorded exchanges.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SimCommand : std::uint8_t {
    Inquiry,
    RequestSense,
    ReadBuffer,
    WriteBuffer,
    BridgeInfo,
    BridgeInfoAlt,
    BridgeId,
    GetNvram,
    SetNvram,
    ReadXdata,
    BusyStatus,
    FlashId,
    FlashType,
    ChipName,
    VendorB5,
    Unknown,
};

SimCommand ClassifyCdb(const std::uint8_t* cdb, std::size_t cdbLength);
const char* CommandName(SimCommand command);
