// Test doubles for the transport: a SCSI target with a known reply pattern that keeps what
// the host sent, and a device I/O port that notes every request block before the simulated
// port carries it out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/ScsiTarget.h"
#include "sim/SimDeviceIo.h"

// Answers every CDB with `status`; data-in gets the bytes 0xA0, 0xA1, ... over `replyBytes`
// (the whole data phase when unset).
class PatternTarget : public ScsiTarget {
public:
    static std::uint8_t PatternByte(std::size_t i) { return static_cast<std::uint8_t>(0xA0 + i); }

    ScsiOutcome Execute(const std::uint8_t*, std::size_t, DataDirection direction,
                        std::uint8_t* data, std::uint32_t length) override {
        if (direction == DataDirection::Out) {
            sent.assign(data, data + length);
            return {status, length};
        }
        const std::uint32_t count = replyBytes ? std::min(*replyBytes, length) : length;
        for (std::uint32_t i = 0; i < count; ++i) {
            data[i] = PatternByte(i);
        }
        return {status, count};
    }

    std::uint8_t status = kScsiStatusGood;
    std::optional<std::uint32_t> replyBytes;
    std::vector<std::uint8_t> sent;  // the data-out bytes of the last request
};

// The request block as a port received it.
struct SeenRequest {
    PassThroughDirect fields;
    std::uintptr_t blockAddress;
};

// Forwards to a simulated port and notes each request; can make the port report a moved
// count of its own choosing, as a faulty driver might.
class InspectingIo : public DeviceIo {
public:
    explicit InspectingIo(SimDeviceIo& inner) : inner_(inner) {}

    DeviceHandle Open(const char* path, ShareMode share) override {
        ++opens;
        return inner_.Open(path, share);
    }
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        seen.push_back({request, reinterpret_cast<std::uintptr_t>(&request)});
        const bool carriedOut = inner_.PassThrough(handle, request);
        if (reportedTransfer) {
            request.DataTransferLength = *reportedTransfer;
        }
        return carriedOut;
    }
    void Close(DeviceHandle handle) override { inner_.Close(handle); }
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

    int opens = 0;
    std::vector<SeenRequest> seen;
    std::optional<std::uint32_t> reportedTransfer;

private:
    SimDeviceIo& inner_;
};
