// The simulated device I/O port with real time added: each exchange takes a small real
// latency and a sleep really sleeps, so that the demo's window shows its updating screen as
// the real tool does.
#pragma once

#include <cstdint>

#include "platform/DeviceIo.h"

class LatencyDeviceIo : public DeviceIo {
public:
    LatencyDeviceIo(DeviceIo& inner, std::uint32_t exchangeLatencyMs)
        : inner_(inner), exchangeLatencyMs_(exchangeLatencyMs) {}

    DeviceHandle Open(const char* path, ShareMode share) override {
        return inner_.Open(path, share);
    }
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override { inner_.Close(handle); }
    void Sleep(std::uint32_t milliseconds) override;

private:
    DeviceIo& inner_;
    std::uint32_t exchangeLatencyMs_;
};
