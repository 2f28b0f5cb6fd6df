// What a FunctionFS function writes to its ep0 before it can be bound: the descriptors of
// one mass-storage interface (class 08, SCSI transparent command set 06, Bulk-Only Transport
// 50) with a bulk-in and a bulk-out endpoint at full and high speed, and its strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint16_t kFullSpeedBulkPacket = 64;
inline constexpr std::uint16_t kHighSpeedBulkPacket = 512;
// Endpoint files in descriptor order: ep1 is bulk-in, ep2 bulk-out.
inline constexpr const char* kBulkInFile = "ep1";
inline constexpr const char* kBulkOutFile = "ep2";

std::vector<std::uint8_t> MassStorageDescriptors();
std::vector<std::uint8_t> MassStorageStrings(const std::string& interfaceName);
