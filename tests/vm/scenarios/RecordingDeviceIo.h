// A device I/O port that carries every request out through another port (the real SG_IO
// transport) and records it: what was sent where, the outcome, when, and the data-out bytes,
// so that a scenario can check what the tool sent and replay it with bare SG_IO.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/DeviceIo.h"
#include "sim/ExchangeRecord.h"

struct RecordedExchange {
    ExchangeRecord record;
    std::vector<std::uint8_t> dataOut;
    std::chrono::steady_clock::time_point at;
    int openErrno = 0;  // why the open was refused

    // The record's line, with the reason of a refused open.
    std::string Text() const;
};

class RecordingDeviceIo : public DeviceIo {
public:
    explicit RecordingDeviceIo(DeviceIo& inner) : inner_(inner) {}

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override;

    const std::vector<RecordedExchange>& Exchanges() const { return exchanges_; }
    std::size_t Count() const { return exchanges_.size(); }
    // The exchanges from `first` on, of one path (all when `path` is empty).
    std::vector<const RecordedExchange*> Since(std::size_t first,
                                               const std::string& path = {}) const;
    std::uint64_t SleptMs() const { return sleptMs_; }
    // The time spent in the inner port's calls so far, by kind.
    struct Spent {
        std::chrono::steady_clock::duration passThrough{};
        // Opening and closing, by share mode (ReadWrite, Exclusive).
        std::array<std::chrono::steady_clock::duration, 2> openClose{};
    };
    const Spent& TimeSpent() const { return spent_; }
    int OpenHandles() const { return static_cast<int>(open_.size()); }

private:
    struct OpenDevice {
        std::string path;
        ShareMode share;
    };

    DeviceIo& inner_;
    std::map<DeviceHandle, OpenDevice> open_;
    std::vector<RecordedExchange> exchanges_;
    std::uint64_t sleptMs_ = 0;
    Spent spent_;
};
