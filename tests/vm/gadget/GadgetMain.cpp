// fwvm-gadget: the simulated enclosure as a USB mass-storage device on FunctionFS. The
// project's bridge model answers behind a tiny block disk; a control socket lets a scenario
// power-cycle the bridge and read its state.
//
//   fwvm-gadget --ffs DIR --control SOCKET [--version A.B.C.D] [--udc-file PATH]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "sim/ExchangeRecord.h"
#include "sim/SimBridge.h"
#include "sim/SimCommand.h"
#include "tests/vm/gadget/BlockDiskTarget.h"
#include "tests/vm/gadget/BulkOnlyTransport.h"
#include "tests/vm/gadget/ControlServer.h"
#include "tests/vm/gadget/FunctionFsFunction.h"

namespace {

constexpr int kDisconnectPolls = 500;  // 5 s for the host to notice an unplug

struct Options {
    std::string ffsDir;
    std::string controlSocket;
    std::string udcFile;  // the gadget's UDC attribute, for an unplug the gadget makes itself
    FirmwareVersion version = kVersionNeedsUpdate;
};

bool ParseVersion(const std::string& text, FirmwareVersion& version) {
    unsigned parts[4];
    if (std::sscanf(text.c_str(), "%x.%x.%x.%x", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        version[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(parts[i]);
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--ffs") {
            options.ffsDir = value;
        } else if (name == "--control") {
            options.controlSocket = value;
        } else if (name == "--udc-file") {
            options.udcFile = value;
        } else if (name != "--version" || !ParseVersion(value, options.version)) {
            return false;
        }
    }
    return !options.ffsDir.empty() && !options.controlSocket.empty();
}

std::string VersionText(const FirmwareVersion& version) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X.%02X.%02X.%02X", version[0], version[1], version[2],
                  version[3]);
    return text;
}

// The enclosure's state, shared by the transport and the control channel: every command and
// every control request runs under one lock.
class Enclosure : public ScsiTarget {
public:
    // `disconnect` unplugs the gadget and returns once the host is gone.
    Enclosure(FirmwareVersion version, std::function<void()> disconnect)
        : bridge_(SimBridge::Enclosure(version)), disconnect_(std::move(disconnect)) {}

    ScsiOutcome Execute(const std::uint8_t* cdb, std::size_t cdbLength, DataDirection direction,
                        std::uint8_t* data, std::uint32_t length) override {
        const std::lock_guard lock(mutex_);
        const std::string name = CommandName(ClassifyCdb(cdb, cdbLength));
        const std::uint32_t seen = ++counts_[name];
        const ScsiOutcome outcome = disk_.Execute(cdb, cdbLength, direction, data, length);
        if (name == unplugAtCommand_ && seen == unplugAtCount_) {
            // Pulled while the host waits for this command's status: it never gets one.
            unplugAtCommand_.clear();
            std::fprintf(stderr, "gadget: unplugging during %s #%u\n", name.c_str(), seen);
            disconnect_();
        }
        if (trace_) {
            std::fprintf(stderr, "gadget: %s %s len=%u -> status %u moved %u\n",
                         direction == DataDirection::In ? "in " : "out",
                         CdbHex(std::vector<std::uint8_t>(cdb, cdb + cdbLength)).c_str(), length,
                         outcome.status, outcome.transferred);
        }
        return outcome;
    }

    std::string Control(const std::string& command, const TransportCounters& transport,
                        std::uint32_t resets, std::uint32_t enables) {
        const std::lock_guard lock(mutex_);
        std::istringstream words(command);
        std::string verb, argument;
        words >> verb >> argument;
        if (verb == "state") {
            std::ostringstream reply;
            char flag[8];
            std::snprintf(flag, sizeof flag, "0x%02X", bridge_.NvramFlag());
            reply << "version=" << VersionText(bridge_.Version()) << " flag=" << flag << " image="
                  << (!bridge_.acceptedImage.empty() && bridge_.HoldsImage(bridge_.acceptedImage))
                  << " commands=" << transport.commands << " failed=" << transport.failed
                  << " sense_after_failure=" << transport.senseAfterFailure
                  << " data_out=" << transport.dataOut << " invalid_cbw=" << transport.invalidCbws
                  << " resets=" << resets << " enables=" << enables
                  << " block_writes=" << disk_.BlockWrites();
            return reply.str();
        }
        if (verb == "counts") {
            std::string reply;
            for (const auto& [name, count] : counts_) {
                reply += (reply.empty() ? "" : " ") + name + "=" + std::to_string(count);
            }
            return reply;
        }
        if (verb == "reset-counts") {
            counts_.clear();
            return "ok";
        }
        if (verb == "powercycle") {
            bridge_.PowerCycle();
            return "ok version=" + VersionText(bridge_.Version());
        }
        if (verb == "accept-image") {
            std::ifstream file(argument, std::ios::binary);
            std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
            if (!file.good() && !file.eof()) {
                return "error cannot read " + argument;
            }
            bridge_.acceptedImage = std::move(image);
            return "ok size=" + std::to_string(bridge_.acceptedImage.size());
        }
        if (verb == "unplug-at") {
            // unplug-at COMMAND N: pull the plug during the Nth COMMAND from now.
            long count = 0;
            words >> count;
            if (argument.empty() || count <= 0) {
                return "error usage: unplug-at COMMAND N";
            }
            unplugAtCommand_ = argument;
            unplugAtCount_ = counts_[argument] + static_cast<std::uint32_t>(count);
            return "ok";
        }
        if (verb == "trace") {
            trace_ = argument == "on";
            return "ok";
        }
        return "error unknown command: " + command;
    }

private:
    std::mutex mutex_;
    SimBridge bridge_;
    BlockDiskTarget disk_{bridge_};
    std::map<std::string, std::uint32_t> counts_;
    bool trace_ = false;
    std::function<void()> disconnect_;
    std::string unplugAtCommand_;
    std::uint32_t unplugAtCount_ = 0;
};

// "fault overrun OPCODE EXTRA" or "fault hang OPCODE", the opcode in hexadecimal: the next
// data-in command with that opcode sends EXTRA bytes more than the host asked for, or gets no
// answer until the host resets the transport.
std::string ArmFault(BulkOnlyTransport& transport, const std::string& command) {
    std::istringstream words(command);
    std::string verb, kind;
    unsigned opcode = 0;
    words >> verb >> kind >> std::hex >> opcode >> std::dec;
    std::uint32_t extra = 0;
    const bool overrun = kind == "overrun" && !words.fail() && (words >> extra) && extra != 0;
    const bool hang = kind == "hang" && !words.fail();
    if ((!overrun && !hang) || opcode > 0xFF) {
        return "error usage: fault overrun OPCODE EXTRA | fault hang OPCODE";
    }
    transport.ArmFault(static_cast<std::uint8_t>(opcode),
                       hang ? TransportFault::Hang : TransportFault::Overrun, extra);
    return "ok";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s --ffs DIR --control SOCKET [--version A.B.C.D]\n", argv[0]);
        return 2;
    }
    FunctionFsFunction function;
    Enclosure enclosure(options.version, [&] {
        // Unbinding from another thread: the kernel's unbind must not wait on this one.
        std::thread([udc = options.udcFile] { std::ofstream(udc) << "\n"; }).detach();
        for (int i = 0; i < kDisconnectPolls && function.Enabled(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ControlServer control;
    std::string error;
    if (!function.Open(options.ffsDir, error) || !control.Listen(options.controlSocket, error)) {
        std::fprintf(stderr, "gadget: %s\n", error.c_str());
        return 1;
    }
    BulkOnlyTransport transport(function, enclosure);
    std::mutex countersMutex;
    TransportCounters counters;

    std::thread ep0([&] { function.RunControl(); });
    std::thread controlThread([&] {
        control.Run([&](const std::string& command) {
            if (command.starts_with("fault ")) {
                return ArmFault(transport, command);
            }
            TransportCounters snapshot;
            {
                const std::lock_guard lock(countersMutex);
                snapshot = counters;
            }
            return enclosure.Control(command, snapshot, function.Resets(), function.Enables());
        });
    });
    function.BindBulkThread();
    for (;;) {
        function.WaitEnabled();
        transport.ServeOne();
        const std::lock_guard lock(countersMutex);
        counters = transport.Counters();
    }
}
