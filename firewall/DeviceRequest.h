// A device request as a client of the privileged helper sends it, and its checked form: the
// fields a PassThroughDirect carries, with the data-out bytes, for the device the client
// opened. Nothing of it is taken on trust: DecodeRequest checks every field before the
// firewall judges what the request would do.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "firewall/FirewallRefusal.h"
#include "platform/DeviceIo.h"

// The largest data phase a request may have: the largest exchange of the command set (the
// ROM loader, and the identification buffer's 2^16 bytes).
inline constexpr std::uint32_t kMaxRequestTransfer = 65536;
// The longest interface path: what a path slot of discovery holds.
inline constexpr std::size_t kMaxRequestPathLength = 255;

// As received: any bytes at all.
struct RawDeviceRequest {
    std::span<const std::uint8_t> cdb;
    std::uint8_t direction = 0;  // kScsiIoctlDataIn or kScsiIoctlDataOut
    std::uint32_t transferLength = 0;
    std::uint32_t timeout = 0;              // seconds
    std::span<const std::uint8_t> dataOut;  // the data phase of a data-out request
};

// Checked: a CDB of 1..16 bytes, a known direction, a transfer the helper's buffers take, the
// command set's timeout for the CDB, data-out bytes exactly the transfer length (none for
// data-in). `dataOut` points into the RawDeviceRequest's bytes.
struct DeviceRequest {
    std::array<std::uint8_t, kMaxCdbLength> cdb{};
    std::uint8_t cdbLength = 0;
    bool dataIn = true;
    std::uint32_t transferLength = 0;
    std::uint32_t timeout = 0;
    std::span<const std::uint8_t> dataOut;

    std::span<const std::uint8_t> Cdb() const { return {cdb.data(), cdbLength}; }
};

// Checks `raw` and fills `request`; the refusal when a field is out of bounds.
FirewallVerdict DecodeRequest(const RawDeviceRequest& raw, DeviceRequest& request);

// Checks an interface path a client names: 1..255 bytes, no NUL.
FirewallVerdict CheckRequestPath(std::string_view path);
