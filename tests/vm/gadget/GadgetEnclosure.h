// The enclosure behind the gadget: the bridge model behind the block disk, the command
// counts, and the control requests of a scenario (state, power cycle, the image to look for,
// an unplug at a given command, a read-back that differs, a log of the commands received).
// The transport and the control channel share it under one lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sim/SimBridge.h"
#include "tests/vm/gadget/BlockDiskTarget.h"
#include "tests/vm/gadget/BulkOnlyTransport.h"

// What the control channel reports of the function and its transport.
struct FunctionCounters {
    TransportCounters transport;
    std::uint32_t resets = 0;   // Bulk-Only Mass Storage Resets
    std::uint32_t enables = 0;  // configurations by a host
};

class GadgetEnclosure : public ScsiTarget {
public:
    // `disconnect` unplugs the gadget and returns once the host is gone.
    GadgetEnclosure(FirmwareVersion version, std::function<void()> disconnect)
        : bridge_(SimBridge::Enclosure(version)), disconnect_(std::move(disconnect)) {}

    ScsiOutcome Execute(const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                        std::uint8_t* data, std::uint32_t length) override;

    // One control request: "state", "counts", "powercycle", "accept-image FILE",
    // "unplug-at COMMAND N", "interrupt-at COMMAND N PID", "corrupt-readback BYTE|off",
    // "log FILE|off", "trace on|off". Returns the reply line.
    std::string Control(const std::string& command, const FunctionCounters& counters);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { (void)std::fclose(file); }
    };

    std::string State(const FunctionCounters& counters) const;
    // "log FILE" starts a new log of the commands received, "log off" ends it.
    std::string StartLog(const std::string& path);

    std::mutex mutex_;
    SimBridge bridge_;
    BlockDiskTarget disk_{bridge_};
    std::map<std::string, std::uint32_t> counts_;
    bool trace_ = false;
    std::function<void()> disconnect_;
    std::string unplugAtCommand_;
    std::uint32_t unplugAtCount_ = 0;
    // "interrupt-at": SIGINT to a process of the host while that command waits for its status.
    std::string interruptAtCommand_;
    std::uint32_t interruptAtCount_ = 0;
    long interruptPid_ = 0;
    std::uint32_t interruptsSent_ = 0;
    std::unique_ptr<std::FILE, FileCloser> log_;
};
