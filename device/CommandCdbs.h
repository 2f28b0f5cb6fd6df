// The CDB of every command of the bridge command set, built in one place: the commands send
// them, and the command firewall (firewall/) takes a request for a command of the set only
// when its CDB is, byte for byte, the one built here from the fields it carries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "device/IDEAccess.h"

using VendorCdb = std::array<std::uint8_t, kVendorCdbLength>;
using BufferCdb = std::array<std::uint8_t, kBufferCdbLength>;

// Operation codes, and the frames of the vendor commands (byte 11 names the function of the
// DF frame, byte 2 that of the FF frame).
inline constexpr std::uint8_t kOpInquiry = 0x12;
inline constexpr std::uint8_t kOpRequestSense = 0x03;
inline constexpr std::uint8_t kOpBridgeInfo = 0xE0;
inline constexpr std::uint8_t kOpBridgeInfoAlt = 0xFE;
inline constexpr std::uint8_t kOpFfFrame = 0xFF;
inline constexpr std::uint8_t kOpVendorB5 = 0xB5;
inline constexpr std::uint8_t kDfRead = 0x10;  // byte 1 of the DF frame's reads
inline constexpr std::uint8_t kDfReadXdata = 0xFD;
inline constexpr std::uint8_t kDfBridgeId = 0xFF;
inline constexpr std::uint8_t kSetNvramSubCodeMask = 0x87;
inline constexpr std::uint8_t kFfQuery = 0x04;  // byte 1 of the FF frame
inline constexpr std::uint8_t kFfBusyStatus = 0x12;
inline constexpr std::uint8_t kFfFlashId = 0x15;
inline constexpr std::uint8_t kFfFlashType = 0x23;
inline constexpr std::uint8_t kFfChipName = 0x30;
inline constexpr std::uint8_t kFfChipNameSize = 0x08;
inline constexpr std::uint32_t kBusyStatusLength = 1;

VendorCdb InquiryCdb(std::uint32_t length);
VendorCdb RequestSenseCdb();
VendorCdb BridgeInfoCdb();
VendorCdb BridgeInfoAltCdb();
VendorCdb BridgeIdCdb();
VendorCdb GetNvramCdb(std::uint32_t address, std::uint32_t length);
VendorCdb SetNvramCdb(std::uint32_t address, std::uint32_t length, std::uint8_t subCode);
VendorCdb ReadXdataCdb(std::uint16_t address, std::uint16_t length);
VendorCdb BusyStatusCdb();
VendorCdb FlashIdCdb();
VendorCdb FlashTypeCdb();
VendorCdb ChipNameCdb();
VendorCdb VendorB5Cdb(std::uint8_t p, std::uint8_t q);
BufferCdb ReadBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                        std::uint32_t length);
BufferCdb WriteBufferCdb(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                         std::uint32_t length);

// The commands of the set, as a CDB names them.
enum class BridgeCommand : std::uint8_t {
    Inquiry,
    RequestSense,
    BridgeInfo,
    BridgeInfoAlt,
    BridgeId,
    BusyStatus,
    FlashId,
    FlashType,
    ChipName,
    GetNvram,
    SetNvram,
    ReadXdata,
    VendorB5,
    ReadBuffer,
    WriteBuffer,
};

// A CDB of the set with the fields it carries; the fields a command has not stay 0.
struct DecodedCdb {
    BridgeCommand command{};
    std::uint32_t length = 0;   // the length field (INQUIRY: its 8-bit allocation length)
    std::uint32_t address = 0;  // NVRAM or internal-memory address
    std::uint32_t offset = 0;   // buffer offset
    std::uint8_t mode = 0;      // READ BUFFER / WRITE BUFFER mode
    std::uint8_t bufferId = 0;
    std::uint8_t subCode = 0;  // SetNvram
    std::uint8_t p = 0;        // VendorB5Read parameters
    std::uint8_t q = 0;
};

// The command of the set whose CDB `cdb` is exactly (its length and every byte), or nothing.
std::optional<DecodedCdb> DecodeCdb(std::span<const std::uint8_t> cdb);

// Whether the command sends data to the device (its CDB goes out by PassThroughOut).
bool IsDataOutCommand(BridgeCommand command);

// The command's name as the exchange logs write it ("WRITE_BUFFER").
const char* BridgeCommandName(BridgeCommand command);
