// fwvm-scenarios: runs the real-kernel scenarios inside the test virtual machine and prints
// one verdict line per scenario on the console.
//
//   fwvm-scenarios --gadget PROGRAM [--only NAME[,NAME...]]
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/vm/scenarios/Scenarios.h"
#ifdef FWVM_WITH_HELPER
#include "tests/vm/scenarios/GuestBus.h"
#endif

namespace {

struct Entry {
    const char* name;
    void (*run)(Scenario&);
};

constexpr Entry kScenarios[] = {
    {"kernel-enumeration", KernelEnumeration},
    {"bare-bridge-commands", BareBridgeCommands},
    {"exclusive-opens", ExclusiveOpens},
    {"seat-user-access", SeatUserAccess},
    {"udev-rule", UdevRuleReach},
    {"transport-errors", TransportErrors},
    {"device-change-watch", DeviceChangeWatch},
    {"update-cycle", UpdateCycle},
    {"unplug-mid-download", UnplugMidDownload},
    {"qemu-disks", QemuDisksBeside},
    {"two-enclosures", TwoEnclosures},
    {"held-sg-node", HeldSgNode},
    {"held-block-node", HeldBlockNode},
    {"update-vs-floor", UpdateAgainstFloor},
    {"recorded-traces", RecordTraces},
#ifdef FWVM_WITH_CLI  // the tree has the command-line program
    {"cli-update-trace", CliUpdateTrace},
    {"cli-interrupted-update", CliInterruptedUpdate},
    {"cli-list-vs-window", CliListAgainstWindow},
#endif
#ifdef FWVM_WITH_HELPER  // the tree has the privileged helper
    {"helper-capabilities", HelperCapabilities},
    {"helper-unprivileged-update", HelperUnprivilegedUpdate},
    {"helper-vs-direct", HelperAgainstDirect},
#endif
};

// A scenario that hangs is stopped here, so the harness still learns which one it was.
constexpr unsigned kScenarioTimeoutSeconds = 240;
char runningVerdict[160];

void OnScenarioTimeout(int) {
    (void)::write(STDOUT_FILENO, runningVerdict, std::strlen(runningVerdict));
    ::_exit(1);
}

// True when `only` is empty or one of its comma-separated names is `name`.
bool Selected(std::string_view only, std::string_view name) {
    if (only.empty()) {
        return true;
    }
    for (;;) {
        const std::size_t comma = only.find(',');
        if (only.substr(0, comma) == name) {
            return true;
        }
        if (comma == std::string_view::npos) {
            return false;
        }
        only.remove_prefix(comma + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef FWVM_WITH_HELPER
    // The programs the helper's scenarios start: without capabilities, or as the test user.
    if (argc > 2 && std::strcmp(argv[1], "--without-capabilities") == 0) {
        return RunWithoutCapabilities(argv + 2);
    }
    if (argc > 2 && std::strcmp(argv[1], "--as-user") == 0) {
        return RunAsGuestUser(argv + 2);
    }
#endif
    std::string gadgetProgram;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--gadget") == 0) {
            gadgetProgram = argv[i + 1];
        } else if (std::strcmp(argv[i], "--only") == 0) {
            only = argv[i + 1];
        }
    }
    if (gadgetProgram.empty()) {
        std::fprintf(stderr, "usage: %s --gadget PROGRAM [--only NAME,...]\n", argv[0]);
        return 2;
    }
    // The hotplug monitor runs on the Qt event loop, as in the tool.
    QCoreApplication application(argc, argv);
    ::signal(SIGALRM, OnScenarioTimeout);
    UeventListener events;
    if (!events.Open()) {
        std::printf("VMTEST setup FAIL 0.0s: cannot listen to kernel device events\n");
        return 1;
    }
    int ran = 0;
    int failed = 0;
    for (const Entry& entry : kScenarios) {
        if (!Selected(only, entry.name)) {
            continue;
        }
        std::snprintf(runningVerdict, sizeof runningVerdict,
                      "\nVMTEST %s FAIL %us: timed out in the guest\n", entry.name,
                      kScenarioTimeoutSeconds);
        ::alarm(kScenarioTimeoutSeconds);
        Scenario scenario(entry.name, gadgetProgram, events);
        entry.run(scenario);
        failed += scenario.Finish() ? 0 : 1;
        ++ran;
        ::alarm(0);
    }
    // The totals, for the harness to check that it read every scenario's verdict.
    std::printf("VMTOTALS ran=%d failed=%d\n", ran, failed);
    return failed == 0 ? 0 : 1;
}
