/*
 * Runs SCSI commands against the modelled disk and adds a scenario's triggers, counts and logging
 * around them. Execute counts a command by name, lets disk_ carry it out, and then fires an armed
 * unplug or interrupt before it returns, which holds back the status. Control arms those triggers
 * and reads or changes the bridge. Both hold mutex_ throughout, so a control request waits while a
 * command is delayed; State and StartLog take no lock and rely on Control holding it.
 */
#include "tests/vm/gadget/GadgetEnclosure.h"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "sim/ExchangeRecord.h"
#include "sim/SimCommand.h"
#include "tests/vm/common/CommandLog.h"

namespace {

// How long the status of the command an interrupt came during is held back: the host's
// program must be woken by the signal while its call still waits for that status.
constexpr auto kInterruptedStatusDelay = std::chrono::milliseconds(500);

std::string VersionText(const FirmwareVersion& version) {
    // Four hex pairs and three dots need 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X", version[0], version[1], version[2],
                  version[3]);
    return text;
}

}  // namespace

ScsiOutcome GadgetEnclosure::Execute(const std::uint8_t* cdb, std::size_t cdbLength,
                                     DataDirection direction, std::uint8_t* data,
                                     std::uint32_t length) {
    const std::lock_guard lock(mutex_);
    const std::string name = CommandName(ClassifyCdb(cdb, cdbLength));
    // Counted before the command runs, so the first one of a name is number 1, the same numbering
    // the triggers use.
    const std::uint32_t seen = ++counts_[name];
    // The command takes effect before any trigger fires: an unplugged or interrupted command has
    // still changed the disk and bridge.
    const ScsiOutcome outcome = disk_.Execute(cdb, cdbLength, direction, data, length);
    if (name == unplugAtCommand_ && seen == unplugAtCount_) {
        // Pulled while the host waits for this command's status: it never gets one.
        unplugAtCommand_.clear();
        std::fprintf(stderr, "gadget: unplugging during %s #%u\n", name.c_str(), seen);
        // Called with mutex_ held, so the callback must not call Execute or Control, which would
        // lock the same mutex again.
        disconnect_();
    }
    if (name == interruptAtCommand_ && seen == interruptAtCount_) {
        // Ctrl-C while the host waits for this command's status, which comes only later.
        interruptAtCommand_.clear();
        std::fprintf(stderr, "gadget: SIGINT to process %ld during %s #%u\n", interruptPid_,
                     name.c_str(), seen);
        // Only a signal that was delivered is counted, but the status is delayed either way.
        if (::kill(static_cast<pid_t>(interruptPid_), SIGINT) == 0) {
            ++interruptsSent_;
        }
        std::this_thread::sleep_for(kInterruptedStatusDelay);
    }
    if (log_) {
        // Built after the command ran, since the line carries its status and the bytes moved; a
        // triggered command is logged only after its wait.
        const std::string line = CommandLogLine(cdb, cdbLength, direction == DataDirection::In,
                                                length, outcome.status, data, outcome.transferred);
        (void)std::fprintf(log_.get(), "%s\n", line.c_str());
    }
    if (trace_) {
        std::fprintf(stderr, "gadget: %s %s len=%u -> status %u moved %u\n",
                     direction == DataDirection::In ? "in " : "out",
                     CdbHex(std::vector<std::uint8_t>(cdb, cdb + cdbLength)).c_str(), length,
                     outcome.status, outcome.transferred);
    }
    return outcome;
}

std::string GadgetEnclosure::State(const FunctionCounters& counters) const {
    const TransportCounters& transport = counters.transport;
    char flag[8];
    std::snprintf(flag, sizeof flag, "0x%02X", bridge_.NvramFlag());
    std::ostringstream reply;
    // The image field prints as 1 or 0, and stays 0 until accept-image has loaded a file that is
    // not empty.
    reply << "version=" << VersionText(bridge_.Version()) << " flag=" << flag << " image="
          << (!bridge_.acceptedImage.empty() && bridge_.HoldsImage(bridge_.acceptedImage))
          << " commands=" << transport.commands << " failed=" << transport.failed
          << " sense_after_failure=" << transport.senseAfterFailure
          << " data_out=" << transport.dataOut << " invalid_cbw=" << transport.invalidCbws
          << " resets=" << counters.resets << " enables=" << counters.enables
          << " block_writes=" << disk_.BlockWrites() << " interrupts=" << interruptsSent_;
    return reply.str();
}

std::string GadgetEnclosure::StartLog(const std::string& path) {
    // The old log is closed first, so a request that fails below leaves logging off.
    log_.reset();
    if (path == "off") {
        return "ok";
    }
    if (path.empty()) {
        return "error usage: log FILE|off";
    }
    log_.reset(std::fopen(path.c_str(), "w"));
    if (!log_) {
        return "error cannot create " + path;
    }
    // Line-buffered: a scenario reads the log while the gadget keeps it open.
    (void)std::setvbuf(log_.get(), nullptr, _IOLBF, 0);
    return "ok";
}

std::string GadgetEnclosure::Control(const std::string& command, const FunctionCounters& counters) {
    const std::lock_guard lock(mutex_);
    std::istringstream words(command);
    std::string verb, argument;
    // A missing argument stays empty, which the verbs that need one test for.
    words >> verb >> argument;
    if (verb == "state") {
        return State(counters);
    }
    if (verb == "counts") {
        std::string reply;
        // Names come out in map order. Arming a trigger for a command not yet seen adds it here
        // with a count of 0.
        for (const auto& [name, count] : counts_) {
            reply += (reply.empty() ? "" : " ") + name + "=" + std::to_string(count);
        }
        return reply;
    }
    if (verb == "powercycle") {
        bridge_.PowerCycle();
        return "ok version=" + VersionText(bridge_.Version());
    }
    if (verb == "accept-image") {
        std::ifstream file(argument, std::ios::binary);
        if (!file) {
            return "error cannot read " + argument;
        }
        // Replaces the image of an earlier request; the file is read to its end.
        bridge_.acceptedImage.assign(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
        return "ok size=" + std::to_string(bridge_.acceptedImage.size());
    }
    if (verb == "unplug-at") {
        long count = 0;
        words >> count;
        // A missing or unreadable number leaves count at 0, so this test rejects it too.
        if (argument.empty() || count <= 0) {
            return "error usage: unplug-at COMMAND N";
        }
        unplugAtCommand_ = argument;
        // N counts from now on: with 3 already seen and N = 2 the target is 5, and the second one
        // from here triggers. A new request replaces the one still armed.
        unplugAtCount_ = counts_[argument] + static_cast<std::uint32_t>(count);
        return "ok";
    }
    if (verb == "interrupt-at") {
        long count = 0;
        long pid = 0;
        words >> count >> pid;
        // The process id must be positive because kill takes zero and negative values as process
        // groups.
        if (argument.empty() || count <= 0 || pid <= 0) {
            return "error usage: interrupt-at COMMAND N PID";
        }
        interruptAtCommand_ = argument;
        interruptAtCount_ = counts_[argument] + static_cast<std::uint32_t>(count);
        interruptPid_ = pid;
        return "ok";
    }
    if (verb == "corrupt-readback") {
        // Every READ BUFFER from now on returns this byte of the staged image flipped.
        if (argument == "off") {
            bridge_.corruptReadBackAt = -1;
            return "ok";
        }
        const long at = std::strtol(argument.c_str(), nullptr, 10);
        if (argument.empty() || at < 0) {
            return "error usage: corrupt-readback BYTE|off";
        }
        bridge_.corruptReadBackAt = at;
        bridge_.corruptReadBackTimes = -1;
        return "ok";
    }
    if (verb == "log") {
        return StartLog(argument);
    }
    if (verb == "trace") {
        // Any argument other than "on" switches tracing off.
        trace_ = argument == "on";
        return "ok";
    }
    return "error unknown command: " + command;
}
