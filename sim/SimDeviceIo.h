// The simulated device I/O port: a set of simulated disks, each with a SCSI target behind
// its path, faults planned per test, and a record of every exchange.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"
#include "sim/ExchangeRecord.h"
#include "sim/ScsiTarget.h"
#include "sim/SimBridge.h"
#include "sim/SimClock.h"

enum class FaultKind : std::uint8_t {
    RequestFails,    // the request is not carried out (the port returns false)
    CheckCondition,  // the device answers CHECK CONDITION without acting
    ShortData,       // the device acts but moves only `shortBytes` bytes
    Vanish,          // the device is unplugged: this request and every later open fail
};

// Hits the `occurrence`-th exchange (counting from 1) on the disk that carries `command`,
// or of any command when `command` is empty.
struct Fault {
    std::optional<SimCommand> command;
    int occurrence = 1;
    FaultKind kind = FaultKind::RequestFails;
    std::uint32_t shortBytes = 0;
};

struct SimDisk {
    std::string interfacePath;           // as the disk list delivers it
    std::shared_ptr<ScsiTarget> target;  // null: nothing answers behind the path
    bool present = true;
    bool listed = true;               // appears in the disk list
    bool heldByOtherProgram = false;  // refuses exclusive opens
    bool refusesOpen = false;         // listed, but every open fails (no access right)
    std::vector<Fault> faults;
    int exchanges = 0;
    std::map<SimCommand, int> commandCounts;
    std::uint32_t latencyMs = 0;  // simulated time per exchange
};

class SimDeviceIo : public DeviceIo {
public:
    explicit SimDeviceIo(SimClock& clock) : clock_(clock) {}

    SimDisk& Attach(std::string interfacePath, std::shared_ptr<ScsiTarget> target);
    std::shared_ptr<SimBridge> AttachBridge(std::string interfacePath, SimBridge bridge);
    // Paths compare without regard to case, as device paths do.
    SimDisk* Find(std::string_view path);
    std::vector<SimDisk*> ListedDisks();

    const std::vector<ExchangeRecord>& Exchanges() const { return exchanges_; }
    std::vector<std::string> ExchangeLines() const;
    // The command names of the recorded exchanges, optionally of one path only.
    std::vector<std::string> CommandNames(std::string_view path = {}) const;
    void ClearExchanges() { exchanges_.clear(); }
    int SleepCalls() const { return sleepCalls_; }
    std::uint64_t SleptMs() const { return sleptMs_; }
    int OpenHandles() const { return static_cast<int>(handles_.size()); }

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override;

private:
    struct OpenHandle {
        std::size_t disk;
        ShareMode share;
    };
    const Fault* PlannedFault(const SimDisk& disk, SimCommand command) const;

    SimClock& clock_;
    std::vector<std::unique_ptr<SimDisk>> disks_;
    std::map<DeviceHandle, OpenHandle> handles_;
    DeviceHandle nextHandle_ = 1;
    std::vector<ExchangeRecord> exchanges_;
    int sleepCalls_ = 0;
    std::uint64_t sleptMs_ = 0;
};
