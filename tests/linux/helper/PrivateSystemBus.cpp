/*
 * Builds a private D-Bus world for a test and tears it down again. The constructor runs the start
 * steps in a fixed order: folder and configuration, daemon, ordinary connection, monitor, polkit
 * mock; the first that fails leaves its reason as text. Two connections divide the work: bus_
 * makes calls and waits for names, while monitor_ only listens and fills calls_. Nothing runs in
 * the background here, so callbacks fire only while DispatchUntil is processing their connection.
 */
#include "tests/linux/helper/PrivateSystemBus.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
// The mock's control methods sit on the same name and path as the polkit authority it plays; only
// the interface differs.
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
// Also passed as the interface in calls to the bus itself, since the two names are the same.
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// Only a broken run waits this long.
constexpr std::uint64_t kDeadlineUs = 30ull * 1000 * 1000;

// The monotonic clock keeps deadlines steady when the wall clock is set.
std::uint64_t NowUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250,000,000 ns give 5,250,000. The cast comes before the multiplication
    // so that it is done in 64 bits.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

// A file that cannot be opened reads as empty text, which Start then reports as a missing
// placeholder.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Dispatches `bus` until `done` holds or the deadline passes.
bool DispatchUntil(sd_bus* bus, const std::function<bool()>& done) {
    const std::uint64_t deadline = NowUs() + kDeadlineUs;
    // The condition is tested before anything is dispatched, so one that already holds returns
    // true at once.
    while (!done()) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return false;
        }
        // One call handles at most one message, so the condition is tested again after each, and
        // waiting starts only when nothing is left to process.
        if (processed > 0) {
            continue;
        }
        // The test against the deadline also keeps the unsigned subtraction below from wrapping.
        // Started at 10,000,000, the deadline is 40,000,000; at 39,000,000 the wait lasts at most
        // 1,000,000 microseconds.
        const std::uint64_t now = NowUs();
        if (now >= deadline) {
            return false;
        }
        (void)sd_bus_wait(bus, deadline - now);
    }
    return true;
}

// Returns a connection that is set up but not started, because monitor mode has to be chosen
// before sd_bus_start. Null means failure.
SdBusPtr Connect(const std::string& address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) {
        return nullptr;
    }
    SdBusPtr bus(raw);
    // As a bus client, the connection says Hello when started and gets its unique name from the
    // daemon.
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0) {
        return nullptr;
    }
    return bus;
}

int OnMonitored(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
    // The pointer is the address of calls_, given in StartMonitor; the class cannot be copied or
    // moved, so it stays valid while the filter is installed.
    auto& calls = *static_cast<std::vector<PrivateSystemBus::Call>*>(userdata);
    std::uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) >= 0 && type == SD_BUS_MESSAGE_METHOD_CALL) {
        // sd-bus returns null for a header field the message lacks, and a std::string must not be
        // built from null. A call without an interface is recorded with an empty one.
        const auto text = [](const char* value) {
            return std::string(value != nullptr ? value : "");
        };
        calls.push_back({text(sd_bus_message_get_sender(message)),
                         text(sd_bus_message_get_destination(message)),
                         text(sd_bus_message_get_interface(message)),
                         text(sd_bus_message_get_member(message))});
    }
    return 1;  // a monitor's messages are not its to answer
}

}  // namespace

// A failed start does not throw, so the destructor still runs and clears away whatever was set up.
// Check Problem() before using the rest: bus_ may be null.
PrivateSystemBus::PrivateSystemBus(const std::string& helperOptions) {
    problem_ = Start(helperOptions);
}

std::string PrivateSystemBus::Start(const std::string& helperOptions) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/fwtest-bus-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return "no folder of its own";
    }
    // Set only once the folder exists, so the destructor never removes one that was not made.
    // mkdtemp creates it with mode 0700, closed to other users.
    folder_ = pattern;
    // The clients run as another user: the folder's socket must be theirs to reach.
    ::chmod(folder_.c_str(), 0755);
    std::filesystem::create_directories(folder_ + "/services");
    std::string activation = ReadFile(FW_ACTIVATION_TEMPLATE);
    const std::string placeholder = "@FWTOOL_HELPER_PATH@";
    const auto at = activation.find(placeholder);
    if (at == std::string::npos) {
        return "the activation file has no Exec placeholder";
    }
    // Options follow the helper's path after one space; with none, no trailing space is added.
    // They go in as given, so several are passed as one string.
    activation.replace(
        at, placeholder.size(),
        std::string(FW_SIM_HELPER) + (helperOptions.empty() ? "" : " ") + helperOptions);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // daemon reads it. The same holds for bus.conf.
    std::ofstream(folder_ + "/services/com.korvant.FwUpdate1.service") << activation;
    std::ofstream(folder_ + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path="
        << folder_
        << "/socket</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>"
        << folder_
        << "/services</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "  </policy>\n"
           "  <policy user=\"root\"><allow send_destination=\"*\"/></policy>\n"
           "</busconfig>\n";
    // Exported before any program is started, so that the mock's --system leads to this bus.
    address_ = "unix:path=" + folder_ + "/socket";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);

    // With --fork the daemon's first process ends once the bus listens.
    Subprocess daemon({"/usr/bin/dbus-daemon", "--config-file=" + folder_ + "/bus.conf", "--fork",
                       "--print-pid=1"});
    if (daemon.Wait() != 0) {
        return "dbus-daemon did not start: " + daemon.Err();
    }
    // This is the process that lives on after the fork, not the one Subprocess waited for.
    // "4711\n" gives 4711; output without digits gives 0, which the destructor does not signal.
    daemon_ = static_cast<pid_t>(std::atoi(daemon.Out().c_str()));
    bus_ = Connect(address_);
    if (!bus_ || sd_bus_start(bus_.get()) < 0) {
        return "cannot connect to the test's bus";
    }
    // Monitoring begins before the mock starts, so calls_ can also hold the mock's start-up calls.
    if (!StartMonitor()) {
        return "cannot monitor the test's bus";
    }
    // A running process has not necessarily claimed its name yet, hence the wait for ownership
    // below.
    polkit_ = std::make_unique<Subprocess>(std::vector<std::string>{
        "/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "polkitd"});
    if (!WaitUntilOwned(kPolkitName)) {
        return "the polkit mock did not come up: " + polkit_->Err();
    }
    return {};
}

bool PrivateSystemBus::StartMonitor() {
    monitor_ = Connect(address_);
    // sd_bus_set_monitor is refused on a connection that has already started.
    if (!monitor_ || sd_bus_set_monitor(monitor_.get(), 1) < 0 ||
        sd_bus_start(monitor_.get()) < 0) {
        return false;
    }
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_filter(monitor_.get(), &slot, &OnMonitored, &calls_) < 0) {
        return false;
    }
    // Releasing the slot would remove the filter, so it is kept as long as the monitor.
    filter_.reset(slot);
    SdBusError error;
    sd_bus_message* reply = nullptr;
    // Must be the last call on this connection: once it is a monitor it may not send. The array
    // holds one rule, which limits what arrives to method calls.
    const int r = sd_bus_call_method(monitor_.get(), kBusName, kBusPath,
                                     "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                     error.get(), &reply, "asu", 1, "type='method_call'", 0u);
    sd_bus_message_unref(reply);
    return r >= 0;
}

PrivateSystemBus::~PrivateSystemBus() {
    // The slot goes before its connection, the clients before the daemon, and the folder last
    // because it holds the daemon's socket.
    filter_.reset();
    monitor_.reset();
    bus_.reset();
    polkit_.reset();
    // A pid of 0 would signal the test's own process group, and -1 nearly every process it may
    // signal.
    if (daemon_ > 0) {
        ::kill(daemon_, SIGTERM);
    }
    if (!folder_.empty()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateSystemBus::WaitUntilOwned(const std::string& name) {
    const auto owned = [&] {
        SdBusError error;
        sd_bus_message* reply = nullptr;
        // A failed query leaves this at 0, so it counts as not owned and the wait goes on.
        int has = 0;
        if (sd_bus_call_method(bus_.get(), kBusName, kBusPath, kBusName, "NameHasOwner",
                               error.get(), &reply, "s", name.c_str()) >= 0) {
            (void)sd_bus_message_read(reply, "b", &has);
        }
        sd_bus_message_unref(reply);
        return has != 0;
    };
    bool changed = false;
    sd_bus_slot* slot = nullptr;
    (void)sd_bus_match_signal(
        bus_.get(), &slot, kBusName, kBusPath, kBusName, "NameOwnerChanged",
        [](sd_bus_message*, void* userdata, sd_bus_error*) {
            *static_cast<bool*>(userdata) = true;
            return 0;
        },
        &changed);
    // Declared after the flag its callback writes to, so it is released first. The subscription
    // precedes the first query, so a claim made in between still wakes the wait.
    const SdBusSlotPtr match(slot);
    // NameHasOwner decides the result; the signal's part is to end sd_bus_wait early so that the
    // question is asked again.
    return DispatchUntil(bus_.get(), [&] {
        if (!owned()) {
            changed = false;
            return false;
        }
        return true;
    });
}

// Subscribes first and asks second. A name lost before the query is seen in the reply, one lost
// after it in the signal, so neither order is missed.
bool PrivateSystemBus::WaitUntilGone(const std::string& name) {
    const std::string rule =
        "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
        "arg0='" +
        name + "'";
    bool gone = false;
    sd_bus_slot* slot = nullptr;
    (void)sd_bus_add_match(
        bus_.get(), &slot, rule.c_str(),
        [](sd_bus_message* message, void* userdata, sd_bus_error*) {
            const char* changed = nullptr;
            const char* from = nullptr;
            const char* to = nullptr;
            // The arguments are the name, its old owner and its new one. An empty new owner means
            // the name was given up; a first claim has an empty old owner instead and is ignored.
            if (sd_bus_message_read(message, "sss", &changed, &from, &to) >= 0 && to[0] == '\0') {
                *static_cast<bool*>(userdata) = true;
            }
            return 0;
        },
        &gone);
    const SdBusSlotPtr match(slot);
    SdBusError error;
    sd_bus_message* reply = nullptr;
    // Starts at 1 so that a failed query leads to waiting, not to reporting the name as gone.
    int has = 1;
    if (sd_bus_call_method(bus_.get(), kBusName, kBusPath, kBusName, "NameHasOwner", error.get(),
                           &reply, "s", name.c_str()) >= 0) {
        (void)sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_message_unref(reply);
    return has == 0 || DispatchUntil(bus_.get(), [&] { return gone; });
}

// The record is never emptied, so a matching call from earlier satisfies the condition at once.
bool PrivateSystemBus::WaitForCall(const std::function<bool(const std::vector<Call>&)>& seen) {
    return DispatchUntil(monitor_.get(), [&] { return seen(calls_); });
}

// The message is built by hand because the list's length is known only at run time; an empty list
// still sends a valid empty array.
void PrivateSystemBus::CallMock(const char* method, const std::vector<std::string>& actions) {
    SdBusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, kPolkitName, kPolkitPath, kMockInterface,
                                       method) < 0) {
        return;
    }
    const SdBusMessagePtr call(raw);
    (void)sd_bus_message_open_container(call.get(), 'a', "s");
    for (const std::string& action : actions) {
        (void)sd_bus_message_append(call.get(), "s", action.c_str());
    }
    (void)sd_bus_message_close_container(call.get());
    // The call blocks until the mock replies or the call fails, so after a success later checks
    // meet the new answers.
    sd_bus_message* reply = nullptr;
    (void)sd_bus_call(bus_.get(), call.get(), 0, error.get(), &reply);
    sd_bus_message_unref(reply);
}

void PrivateSystemBus::Allow(const std::vector<std::string>& actions) {
    CallMock("SetAllowed", actions);
}

void PrivateSystemBus::Hang(const std::vector<std::string>& actions) {
    CallMock("SimulateHangActions", actions);
}

void PrivateSystemBus::ReleaseHangingChecks() {
    SdBusError error;
    sd_bus_message* reply = nullptr;
    (void)sd_bus_call_method(bus_.get(), kPolkitName, kPolkitPath, kMockInterface,
                             "ReleaseHangingCalls", error.get(), &reply, "");
    sd_bus_message_unref(reply);
}

// An empty result can mean either that no check was made or that the record could not be read.
std::vector<PrivateSystemBus::Check> PrivateSystemBus::Checks() {
    // The mock's record of its calls: (time, arguments) for each.
    std::vector<Check> checks;
    SdBusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus_.get(), kPolkitName, kPolkitPath, kMockInterface, "GetMethodCalls",
                           error.get(), &raw, "s", "CheckAuthorization") < 0) {
        return checks;
    }
    const SdBusMessagePtr reply(raw);
    if (sd_bus_message_enter_container(reply.get(), 'a', "(tav)") < 0) {
        return checks;
    }
    // Entering returns 0 at the end of the array and a negative value on error; both end the loop.
    while (sd_bus_message_enter_container(reply.get(), 'r', "tav") > 0) {
        std::uint64_t time = 0;
        Check check;
        (void)sd_bus_message_read(reply.get(), "t", &time);
        (void)sd_bus_message_enter_container(reply.get(), 'a', "v");
        // The subject (sa{sv}), the action, the details, the flags, the cancellation id.
        if (sd_bus_message_enter_container(reply.get(), 'v', "(sa{sv})") > 0) {
            const char* kind = nullptr;
            (void)sd_bus_message_enter_container(reply.get(), 'r', "sa{sv}");
            (void)sd_bus_message_read(reply.get(), "s", &kind);
            // The text read belongs to the reply, so it is copied before the reply is released.
            check.kind = kind != nullptr ? kind : "";
            (void)sd_bus_message_enter_container(reply.get(), 'a', "{sv}");
            while (sd_bus_message_enter_container(reply.get(), 'e', "sv") > 0) {
                const char* key = nullptr;
                const char* value = nullptr;
                (void)sd_bus_message_read(reply.get(), "s", &key);
                // Only a string under "name" is kept. A subject ("system-bus-name", {"name":
                // ":1.9"}) gives that kind and the name ":1.9".
                if (sd_bus_message_read(reply.get(), "v", "s", &value) >= 0 && key != nullptr &&
                    std::strcmp(key, "name") == 0 && value != nullptr) {
                    check.name = value;
                }
                (void)sd_bus_message_exit_container(reply.get());
            }
            (void)sd_bus_message_exit_container(reply.get());
            (void)sd_bus_message_exit_container(reply.get());
            (void)sd_bus_message_exit_container(reply.get());
        }
        const char* action = nullptr;
        (void)sd_bus_message_read(reply.get(), "v", "s", &action);
        check.action = action != nullptr ? action : "";
        (void)sd_bus_message_skip(reply.get(), "v");
        (void)sd_bus_message_read(reply.get(), "v", "u", &check.flags);
        (void)sd_bus_message_skip(reply.get(), "v");
        (void)sd_bus_message_exit_container(reply.get());
        (void)sd_bus_message_exit_container(reply.get());
        checks.push_back(check);
    }
    return checks;
}

// A failed call returns the defaults, which look the same as an enclosure that is not held and has
// seen no writes.
PrivateSystemBus::Enclosure PrivateSystemBus::State(const std::string& path) {
    Enclosure state;
    SdBusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus_.get(), "com.korvant.FwUpdate1", "/com/korvant/FwUpdate1/Sim",
                           "com.korvant.FwUpdate1.Sim", "State", error.get(), &raw, "s",
                           path.c_str()) < 0) {
        return state;
    }
    const SdBusMessagePtr reply(raw);
    // sd-bus stores a D-Bus boolean as an int, so reading straight into a bool would write past
    // it.
    int held = 0;
    int image = 0;
    (void)sd_bus_message_read(reply.get(), "bubyu", &held, &state.writes, &image, &state.flag,
                              &state.exchanges);
    state.held = held != 0;
    state.holdsImage = image != 0;
    return state;
}
