/*
 * Brings up the guest's system bus and polkitd one time per process and keeps the outcome, and
 * gives the child modes that shed privileges before running a program. dbus-daemon has to be up
 * first, because polkitd is ready only when its name is owned on that bus, which is polled through
 * fresh connections. The two run modes replace the process by execv, so their return values are
 * failure codes only.
 */
#include "tests/vm/scenarios/GuestBus.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "linux/helperclient/SdBusPtr.h"
#include "tests/vm/scenarios/ProgramRun.h"

namespace {

using namespace std::chrono_literals;

// A failed call leaves `reply` null and `owned` 0, so an unreachable bus and a missing name both
// give false.
bool PolkitOnTheBus() {
    sd_bus* raw = nullptr;
    if (sd_bus_open_system(&raw) < 0) {
        return false;
    }
    const SdBusPtr bus(raw);
    SdBusError error;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", error.get(), &reply, "s",
                           "org.freedesktop.PolicyKit1") >= 0) {
        (void)sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    return owned != 0;
}

std::string Start() {
    ::mkdir("/run/dbus", 0755);
    // GLib's programs (polkitd) look for the system bus under /var/run, which the guest has not.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/dbus/system_bus_socket", 1);
    const ProgramRun bus = RunProgram(
        {"/usr/bin/dbus-daemon", "--config-file=/etc/korvant-vm/bus.conf", "--fork"}, 20s);
    if (!bus.exited || bus.exitCode != 0) {
        return "dbus-daemon: " + bus.Text();
    }
    ::mkdir("/var", 0755);
    ::mkdir("/var/lib", 0755);
    ::mkdir("/var/lib/polkit-1", 0700);
    const StartedProgram polkit = StartProgram(
        {"/bin/sh", "-c", "exec /usr/lib/polkit-1/polkitd --no-debug >/tmp/polkitd.log 2>&1"});
    if (polkit.pid < 0) {
        return "polkitd did not start";
    }
    // A started shell does not yet mean a ready polkitd, so this waits up to 200 x 50 ms = 10 s of
    // sleep for the name.
    for (int i = 0; i < 200 && !PolkitOnTheBus(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    if (PolkitOnTheBus()) {
        return "";
    }
    std::ifstream log("/tmp/polkitd.log");
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return "polkitd did not take its name on the bus: " + said;
}

}  // namespace

bool GuestBusUp(std::string& problem) {
    // The static runs Start() on the first call only; a failure is kept too, so later callers get
    // the same text without a new attempt.
    static const std::string started = Start();
    problem = started;
    return started.empty();
}

bool DropEveryCapability() {
    // The header's value stays when the file cannot be opened. The bounding set has to go before
    // capset, since dropping from it needs CAP_SETPCAP.
    int last = CAP_LAST_CAP;
    std::ifstream("/proc/sys/kernel/cap_last_cap") >> last;
    for (int cap = 0; cap <= last; ++cap) {
        (void)::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    }
    (void)::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capset, &header, data) == 0;
}

int RunWithoutCapabilities(char** argv) {
    if (!DropEveryCapability()) {
        std::perror("capset");
        return 126;
    }
    ::execv(argv[0], argv);
    std::perror(argv[0]);
    return 127;
}

int RunAsGuestUser(char** argv) {
    ::mkdir(kGuestUserRuntime, 0700);
    // The user id changes last: chown, setgroups and setresgid need the privileges that setresuid
    // gives up.
    if (::chown(kGuestUserRuntime, kGuestUser, kGuestUser) != 0 ||
        ::setenv("XDG_RUNTIME_DIR", kGuestUserRuntime, 1) != 0 || ::setgroups(0, nullptr) != 0 ||
        ::setresgid(kGuestUser, kGuestUser, kGuestUser) != 0 ||
        ::setresuid(kGuestUser, kGuestUser, kGuestUser) != 0) {
        std::perror("becoming the test user");
        return 126;
    }
    ::execv(argv[0], argv);
    std::perror(argv[0]);
    return 127;
}
