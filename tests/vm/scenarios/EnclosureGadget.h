// One simulated enclosure as a USB gadget: a configfs gadget with one FunctionFS function,
// the gadget program serving it, and plug and unplug by binding the gadget to a UDC. The
// whole setup is taken down again when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

#include "linux/scsi/UniqueFd.h"
#include "tests/vm/scenarios/SysfsDisks.h"

struct GadgetConfig {
    std::string name;     // configfs and FunctionFS instance name, e.g. "encl0"
    std::string udc;      // e.g. "dummy_udc.0"
    std::string serial;   // USB serial number, how the scenario finds its disk
    std::string version;  // running firmware, e.g. "00.02.00.09"
};

class EnclosureGadget {
public:
    using Clock = std::chrono::steady_clock;

    EnclosureGadget(std::string gadgetProgram, GadgetConfig config);
    ~EnclosureGadget();
    EnclosureGadget(const EnclosureGadget&) = delete;
    EnclosureGadget& operator=(const EnclosureGadget&) = delete;

    // Builds the gadget, starts the gadget program and waits for its control socket.
    bool Create(std::string& error);
    // Binds to the UDC and, when `waitForDisk`, waits until the disk's sg and block nodes exist.
    bool Plug(bool waitForDisk, std::string& error);
    // Unbinds from the UDC and, when `waitGone`, waits until the disk is gone.
    bool Unplug(std::string& error, bool waitGone = true);
    bool Plugged() const { return plugged_; }

    // One control command and its reply line (empty when the channel failed).
    std::string Control(const std::string& command);
    // The "state" reply as key/value pairs, and one of its fields.
    std::map<std::string, std::string> State();
    std::string StateField(const std::string& key);
    long StateNumber(const std::string& key);  // -1 when missing

    ScsiDiskInfo Disk() const { return FindUsbDisk(config_.serial); }
    const GadgetConfig& config() const { return config_; }
    // When the last Plug and Unplug returned.
    Clock::time_point PluggedAt() const { return pluggedAt_; }

private:
    bool WriteGadgetTree(std::string& error);
    void RemoveGadgetTree();
    bool ConnectControl();

    std::string program_;
    GadgetConfig config_;
    std::string gadgetDir_;
    std::string ffsDir_;
    std::string socketPath_;
    pid_t child_ = -1;
    UniqueFd control_;
    bool mounted_ = false;
    bool plugged_ = false;
    Clock::time_point pluggedAt_{};
};
