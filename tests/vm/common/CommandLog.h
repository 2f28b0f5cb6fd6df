// The gadget's log of the commands it received, one line each, and what a scenario compares
// it with: "in|out CDB LENGTH STATUS MOVED HASH", the CDB in hexadecimal, LENGTH the data
// phase the host announced, MOVED the bytes that crossed it and HASH the 64-bit FNV-1a hash
// of those bytes (16 hexadecimal digits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::uint64_t Fnv1a64(const std::uint8_t* data, std::size_t size);

std::string CommandLogLine(const std::uint8_t* cdb, std::size_t cdbLength, bool dataIn,
                           std::uint32_t length, std::uint8_t status, const std::uint8_t* data,
                           std::uint32_t moved);
