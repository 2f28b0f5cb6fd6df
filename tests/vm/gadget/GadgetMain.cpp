// fwvm-gadget: the simulated enclosure as a USB mass-storage device on FunctionFS. The
// project's bridge model answers behind a tiny block disk; a control socket lets a scenario
// power-cycle the bridge and read its state.
//
//   fwvm-gadget --ffs DIR --control SOCKET [--version A.B.C.D] [--udc-file PATH]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "sim/SimBridge.h"
#include "tests/vm/gadget/BulkOnlyTransport.h"
#include "tests/vm/gadget/ControlServer.h"
#include "tests/vm/gadget/FunctionFsFunction.h"
#include "tests/vm/gadget/GadgetEnclosure.h"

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
        std::fprintf(stderr,
                     "usage: %s --ffs DIR --control SOCKET [--version A.B.C.D] [--udc-file PATH]\n",
                     argv[0]);
        return 2;
    }
    FunctionFsFunction function;
    GadgetEnclosure enclosure(options.version, [&] {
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
            FunctionCounters snapshot{{}, function.Resets(), function.Enables()};
            {
                const std::lock_guard lock(countersMutex);
                snapshot.transport = counters;
            }
            return enclosure.Control(command, snapshot);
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
