// The privileged helper end to end, on a bus of the test's own: started by bus activation from
// the packaged activation file; the command-line program, run as a user without privileges,
// updates a simulated enclosure through it when polkit allows, and writes nothing when polkit
// refuses, when the prompt hangs and its client gives up, or when the enclosure is in another
// client's update; a client that goes away mid-update ends its session and the helper goes on
// serving; malformed requests are refused and the helper stays; it ends itself when idle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "linux/helperclient/HelperBusNames.h"
#include "tests/linux/helper/PrivateSystemBus.h"
#include "tests/linux/helper/SimEnclosures.h"
#include "tests/linux/helper/Subprocess.h"

namespace {

// The clients run without privileges: run as root, the test gives them nobody's ids; run as
// anyone else, they run as the test's own account, which has none already.
constexpr Subprocess::User kNobody{65534, 65534};
std::optional<Subprocess::User> ClientUser() {
    return ::geteuid() == 0 ? std::optional(kNobody) : std::nullopt;
}
const std::string kEnclosure = SimEnclosurePath(0);
const std::string kSecond = SimEnclosurePath(1);

class HelperBusTest : public ::testing::Test {
protected:
    void Start(const std::string& helperOptions = "") {
        bus = std::make_unique<PrivateSystemBus>(helperOptions);
        ASSERT_EQ(bus->Problem(), "");
    }

    // A client's runtime folder, where its instance lock is: one instance of the tool runs
    // per runtime folder, so two clients at once have one each.
    std::string Runtime(int client = 0) {
        const std::string runtime = bus->Folder() + "/runtime-" + std::to_string(client);
        std::filesystem::create_directory(runtime);
        if (const auto user = ClientUser()) {
            EXPECT_EQ(::chown(runtime.c_str(), user->uid, user->gid), 0);
        }
        ::chmod(runtime.c_str(), 0700);
        return runtime;
    }

    // The command-line program over `enclosures` simulated enclosures, as the `client`-th.
    std::unique_ptr<Subprocess> Cli(std::vector<std::string> arguments, int enclosures = 1,
                                    int client = 0) {
        std::vector<std::string> argv{FW_SIM_CLIENT_CLI, std::to_string(enclosures)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<Subprocess>(
            argv,
            std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + bus->Address(),
                                     "XDG_RUNTIME_DIR=" + Runtime(client)},
            ClientUser());
    }
    int Update(const std::string& path, int enclosures = 1, std::string* err = nullptr) {
        const auto cli = Cli({"update", "--yes", "--device", path}, enclosures);
        const int status = cli->Wait();
        if (err != nullptr) {
            *err = cli->Err();
        }
        return status;
    }
    // The unique name of the first client that called the helper, once one has.
    std::string FirstClient() {
        std::string client;
        bus->WaitForCall([&](const std::vector<PrivateSystemBus::Call>& calls) {
            for (const auto& call : calls) {
                if (call.interface == kHelperInterface) {
                    client = call.sender;
                    return true;
                }
            }
            return false;
        });
        return client;
    }

    std::unique_ptr<PrivateSystemBus> bus;
};

TEST_F(HelperBusTest, AllowedUserUpdatesTheEnclosureThroughTheHelper) {
    Start();
    bus->Allow({kInspectAction, kUpdateAction});
    std::string err;
    EXPECT_EQ(Update(kEnclosure, 1, &err), 0) << err;
    EXPECT_NE(err.find("Reaching the devices through korvant-fwupdate-helper"), std::string::npos)
        << err;
    const PrivateSystemBus::Enclosure state = bus->State(kEnclosure);
    EXPECT_TRUE(state.holdsImage);
    EXPECT_EQ(state.flag, 0x40);
    EXPECT_EQ(state.writes, 65u);
    EXPECT_FALSE(state.held);
    // polkit was asked for the caller by its unique bus name, once for reading and once for
    // the update, with interaction allowed as the program's calls allow it.
    const std::vector<PrivateSystemBus::Check> checks = bus->Checks();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].action, kInspectAction);
    EXPECT_EQ(checks[1].action, kUpdateAction);
    for (const auto& check : checks) {
        EXPECT_EQ(check.kind, "system-bus-name");
        EXPECT_EQ(check.name.rfind(":1.", 0), 0u) << check.name;
        EXPECT_EQ(check.flags, 1u);
    }
}

TEST_F(HelperBusTest, UpdateThatPolkitRefusesWritesNothing) {
    Start();
    bus->Allow({kInspectAction});
    std::string err;
    EXPECT_EQ(Update(kEnclosure, 1, &err), 6) << err;
    EXPECT_NE(err.find("is not allowed: not authorised."), std::string::npos) << err;
    EXPECT_EQ(bus->State(kEnclosure).writes, 0u);
}

TEST_F(HelperBusTest, UserNotAllowedToReadFindsNoEnclosure) {
    Start();
    const auto cli = Cli({"list"});
    EXPECT_NE(cli->Wait(), 0);
    EXPECT_NE(cli->Err().find("refused a request to usbstor#/dev/sg2: not authorised"),
              std::string::npos)
        << cli->Err();
    EXPECT_EQ(bus->State(kEnclosure).exchanges, 0u);
}

TEST_F(HelperBusTest, PromptThatHangsIsCancelledWhenItsClientGivesUp) {
    Start();
    bus->Allow({kInspectAction, kUpdateAction});
    bus->Hang({kUpdateAction});
    auto cli = Cli({"update", "--yes", "--device", kEnclosure});
    // The update's check has reached polkit: the client gives up while it hangs.
    ASSERT_TRUE(bus->WaitForCall([](const std::vector<PrivateSystemBus::Call>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) {
                   return call.member == "CheckAuthorization";
               }) == 2;
    }));
    cli->Kill(SIGKILL);
    cli->Wait();
    // The helper asks polkit to close the prompt; the answer that comes late is dropped.
    ASSERT_TRUE(bus->WaitForCall([](const std::vector<PrivateSystemBus::Call>& calls) {
        return std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.member == "CancelCheckAuthorization";
        });
    }));
    bus->Hang({});
    bus->ReleaseHangingChecks();
    EXPECT_EQ(bus->State(kEnclosure).writes, 0u);
    EXPECT_FALSE(bus->State(kEnclosure).held);
    // No session was left behind: the next client updates the enclosure.
    std::string err;
    EXPECT_EQ(Update(kEnclosure, 1, &err), 0) << err;
}

// The tests' helper's gate (SimHelperMain.cpp): two FIFOs, held open for reading and writing
// by the test so that neither side's open waits for the other.
class Gate {
public:
    explicit Gate(const std::string& folder) : gated_(folder + "/gated"), gate_(folder + "/gate") {
        ok_ = ::mkfifo(gated_.c_str(), 0666) == 0 && ::mkfifo(gate_.c_str(), 0666) == 0;
        ::chmod(gated_.c_str(), 0666);
        ::chmod(gate_.c_str(), 0666);
        inFlight_ = ::open(gated_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        release_ = ::open(gate_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ok_ = ok_ && inFlight_ >= 0 && release_ >= 0;
    }
    ~Gate() {
        ::close(inFlight_);
        ::close(release_);
    }
    bool Ok() const { return ok_; }
    std::string Options(int write) const {
        return "--gate-at-write " + std::to_string(write) + " --gated " + gated_ + " --gate " +
               gate_;
    }
    // Waits until the gated request is in flight; false at the deadline.
    bool AwaitInFlight() {
        pollfd entry{inFlight_, POLLIN, 0};
        char byte = 0;
        return ::poll(&entry, 1, 30000) == 1 && ::read(inFlight_, &byte, 1) == 1;
    }
    void Release() {
        const char byte = 1;
        ok_ = ::write(release_, &byte, 1) == 1 && ok_;
    }

private:
    std::string gated_;
    std::string gate_;
    int inFlight_ = -1;
    int release_ = -1;
    bool ok_ = false;
};

TEST_F(HelperBusTest, ClientGoneMidUpdateEndsItsSessionAndTheHelperServesOn) {
    char folder[] = "/tmp/fwtest-gate-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0755);
    Gate gate(folder);
    ASSERT_TRUE(gate.Ok());
    Start(gate.Options(10));
    bus->Allow({kInspectAction, kUpdateAction});
    auto cli = Cli({"update", "--yes", "--device", kEnclosure});
    const std::string client = FirstClient();
    // The tenth WRITE BUFFER is in flight: the client goes away.
    ASSERT_TRUE(gate.AwaitInFlight()) << cli->Err();
    cli->Kill(SIGKILL);
    cli->Wait();
    ASSERT_TRUE(bus->WaitUntilGone(client));
    gate.Release();
    const PrivateSystemBus::Enclosure state = bus->State(kEnclosure);
    EXPECT_FALSE(state.held);
    EXPECT_EQ(state.writes, 10u) << "written after the client went away";
    EXPECT_FALSE(state.holdsImage);
    std::filesystem::remove_all(folder);
    // The helper goes on serving: the update of another client.
    std::string err;
    EXPECT_EQ(Update(kEnclosure, 1, &err), 0) << err;
    EXPECT_TRUE(bus->State(kEnclosure).holdsImage);
}

TEST_F(HelperBusTest, TwoClientsAtOnceUpdateTwoEnclosures) {
    Start("--enclosures 2");
    bus->Allow({kInspectAction, kUpdateAction});
    auto first = Cli({"update", "--yes", "--device", kEnclosure}, 2);
    auto second = Cli({"update", "--yes", "--device", kSecond}, 2, 1);
    EXPECT_EQ(first->Wait(), 0) << first->Err();
    EXPECT_EQ(second->Wait(), 0) << second->Err();
    EXPECT_TRUE(bus->State(kEnclosure).holdsImage);
    EXPECT_TRUE(bus->State(kSecond).holdsImage);
    EXPECT_EQ(bus->State(kEnclosure).writes, 65u);
    EXPECT_EQ(bus->State(kSecond).writes, 65u);
}

TEST_F(HelperBusTest, ClientCannotReachAnEnclosureInAnotherClientsUpdate) {
    char folder[] = "/tmp/fwtest-gate-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0755);
    Gate gate(folder);
    ASSERT_TRUE(gate.Ok());
    Start(gate.Options(2));
    bus->Allow({kInspectAction, kUpdateAction});
    auto first = Cli({"update", "--yes", "--device", kEnclosure});
    ASSERT_TRUE(gate.AwaitInFlight()) << first->Err();
    // The second client's requests wait behind the one in flight, then meet the session.
    auto second = Cli({"update", "--yes", "--device", kEnclosure}, 1, 1);
    ASSERT_TRUE(bus->WaitForCall([](const std::vector<PrivateSystemBus::Call>& calls) {
        std::vector<std::string> senders;
        for (const auto& call : calls) {
            if (call.interface == kHelperInterface &&
                std::find(senders.begin(), senders.end(), call.sender) == senders.end()) {
                senders.push_back(call.sender);
            }
        }
        return senders.size() == 2;
    }));
    gate.Release();
    EXPECT_EQ(first->Wait(), 0) << first->Err();
    EXPECT_NE(second->Wait(), 0);
    EXPECT_NE(second->Err().find("another client's update"), std::string::npos) << second->Err();
    EXPECT_EQ(bus->State(kEnclosure).writes, 65u);
    std::filesystem::remove_all(folder);
}

// A raw client: calls the helper with arguments of its own choosing.
class RawClient {
public:
    explicit RawClient(const std::string& address) {
        sd_bus* raw = nullptr;
        sd_bus_new(&raw);
        bus_.reset(raw);
        sd_bus_set_address(raw, address.c_str());
        sd_bus_set_bus_client(raw, 1);
        sd_bus_start(raw);
    }
    // The error's name, empty when the call was answered.
    std::string CallError(const char* member, const char* signature, ...) {
        sd_bus_message* raw = nullptr;
        sd_bus_message_new_method_call(bus_.get(), &raw, kHelperBusName, kHelperObjectPath,
                                       kHelperInterface, member);
        reply_.reset();
        const SdBusMessagePtr call(raw);
        va_list arguments;
        va_start(arguments, signature);
        sd_bus_message_appendv(call.get(), signature, arguments);
        va_end(arguments);
        SdBusError error;
        sd_bus_message* answer = nullptr;
        sd_bus_call(bus_.get(), call.get(), 0, error.get(), &answer);
        reply_.reset(answer);
        return error.IsSet() ? error.Name() : "";
    }
    sd_bus_message* Reply() { return reply_.get(); }
    // The direct connection the helper gives, or null.
    SdBusPtr Direct() {
        if (!CallError("Connect", "").empty()) {
            return nullptr;
        }
        int fd = -1;
        if (sd_bus_message_read(reply_.get(), "h", &fd) < 0) {
            return nullptr;
        }
        sd_bus* raw = nullptr;
        sd_bus_new(&raw);
        SdBusPtr direct(raw);
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        sd_bus_set_fd(raw, own, own);
        sd_bus_set_anonymous(raw, 1);
        return sd_bus_start(raw) >= 0 ? std::move(direct) : nullptr;
    }
    void Disconnect() { bus_.reset(); }

private:
    SdBusPtr bus_;
    SdBusMessagePtr reply_;
};

TEST_F(HelperBusTest, MalformedRequestsAreRefusedAndTheHelperServesOn) {
    Start();
    bus->Allow({kInspectAction});
    RawClient client(bus->Address());
    // Arguments of another signature.
    EXPECT_EQ(client.CallError("Request", "s", kEnclosure.c_str()),
              "org.freedesktop.DBus.Error.InvalidArgs");
    // A CDB longer than 16 bytes.
    const std::vector<std::uint8_t> longCdb(17, 0x12);
    sd_bus_message* raw = nullptr;
    std::uint8_t refusal = 0;
    std::uint32_t detail = 0;
    const char* reason = nullptr;
    EXPECT_EQ(
        client.CallError("Request", "sbayyuuay", kEnclosure.c_str(), 0, 17, longCdb[0], longCdb[1],
                         longCdb[2], longCdb[3], longCdb[4], longCdb[5], longCdb[6], longCdb[7],
                         longCdb[8], longCdb[9], longCdb[10], longCdb[11], longCdb[12], longCdb[13],
                         longCdb[14], longCdb[15], longCdb[16], 1, 40u, 10u, 0),
        "");
    raw = client.Reply();
    ASSERT_NE(raw, nullptr);
    ASSERT_GE(sd_bus_message_read(raw, "yus", &refusal, &detail, &reason), 0);
    EXPECT_STREQ(reason, "a CDB of 17 bytes, longer than 16");
    // A transfer beyond the buffers, and a path the disk list does not name.
    EXPECT_EQ(client.CallError("Request", "sbayyuuay", kEnclosure.c_str(), 0, 12, 0xDF, 0x10, 0x01,
                               0x00, 0x01, 0, 0, 0, 0, 0, 0, 0xFA, 1, 65537u, 10u, 0),
              "");
    ASSERT_GE(sd_bus_message_read(client.Reply(), "yus", &refusal, &detail, &reason), 0);
    EXPECT_STREQ(reason, "a transfer of 65537 bytes, more than the helper's buffers hold (65536)");
    EXPECT_EQ(client.CallError("Request", "sbayyuuay", "usbstor#/dev/sda", 0, 6, 0x12, 0, 0, 0, 36,
                               0, 1, 36u, 10u, 0),
              "");
    ASSERT_GE(sd_bus_message_read(client.Reply(), "yus", &refusal, &detail, &reason), 0);
    EXPECT_STREQ(reason, "a path the disk list does not name");
    // Still serving, this client and the next.
    std::string err;
    bus->Allow({kInspectAction, kUpdateAction});
    EXPECT_EQ(Update(kEnclosure, 1, &err), 0) << err;
}

// The window as the user, under Xvfb, driven through its standard input as the demo is.
std::unique_ptr<Subprocess> Window(const std::string& address, const std::string& runtime,
                                   const std::string& input) {
    return std::make_unique<Subprocess>(
        std::vector<std::string>{"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                 FW_SIM_CLIENT_WINDOW, "1"},
        std::vector<std::string>{"DBUS_SYSTEM_BUS_ADDRESS=" + address, "XDG_RUNTIME_DIR=" + runtime,
                                 "QT_QPA_PLATFORM=xcb", "HOME=" + runtime},
        ClientUser(), input);
}

// Waits for `name` to be written and closed in `folder` (inotify); false at the deadline.
bool WaitForFile(const std::string& folder, const std::string& name) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE) < 0) {
        return false;
    }
    bool seen = std::filesystem::exists(folder + "/" + name);
    alignas(inotify_event) char buffer[4096];
    while (!seen) {
        pollfd entry{watch, POLLIN, 0};
        if (::poll(&entry, 1, 30000) != 1) {
            break;
        }
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            seen = seen || (event->len > 0 && name == event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return seen;
}

TEST_F(HelperBusTest, WindowAsTheUserUpdatesTheEnclosureThroughTheHelper) {
    Start();
    bus->Allow({kInspectAction, kUpdateAction});
    const std::string commands = bus->Folder() + "/commands";
    std::ofstream(commands) << "wait 3 Status: Update required\n"
                               "click TntBtn_upd\n"
                               "wait 7 Successfully updated.\n"
                               "quit\n";
    const auto window = Window(bus->Address(), Runtime(), commands);
    EXPECT_EQ(window->Wait(), 0) << window->Err();
    EXPECT_NE(window->Err().find("Reaching the devices through korvant-fwupdate-helper"),
              std::string::npos)
        << window->Err();
    EXPECT_TRUE(bus->State(kEnclosure).holdsImage);
    EXPECT_EQ(bus->State(kEnclosure).flag, 0x40);
}

TEST_F(HelperBusTest, WindowStaysResponsiveWhilePolkitAsks) {
    Start();
    bus->Allow({kInspectAction, kUpdateAction});
    bus->Hang({kUpdateAction});
    const std::string commands = bus->Folder() + "/commands";
    ASSERT_EQ(::mkfifo(commands.c_str(), 0644), 0);
    const int input = ::open(commands.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(input, 0);
    const auto say = [input](const std::string& lines) {
        ASSERT_EQ(::write(input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    };
    const std::string runtime = Runtime();
    const auto window = Window(bus->Address(), runtime, commands);
    say("wait 3 Status: Update required\nclick TntBtn_upd\n");
    ASSERT_TRUE(bus->WaitForCall([](const std::vector<PrivateSystemBus::Call>& calls) {
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) {
                   return call.member == "CheckAuthorization";
               }) == 2;
    }));
    // While the update's check hangs, the window runs its event loop: it takes commands,
    // shows the updating screen and paints it.
    say("wait 6 Updating....\nshot " + runtime + "/during-prompt.png\n");
    EXPECT_TRUE(WaitForFile(runtime, "during-prompt.png"));
    EXPECT_EQ(bus->State(kEnclosure).writes, 0u);
    bus->Hang({});
    bus->ReleaseHangingChecks();
    say("wait 7 Successfully updated.\nquit\n");
    EXPECT_EQ(window->Wait(), 0) << window->Err();
    ::close(input);
    EXPECT_TRUE(bus->State(kEnclosure).holdsImage);
}

TEST_F(HelperBusTest, DirectConnectionIsTheClientsAsLongAsItsBusName) {
    Start();
    bus->Allow({kInspectAction});
    RawClient client(bus->Address());
    const SdBusPtr direct = client.Direct();
    ASSERT_NE(direct, nullptr);
    const auto open = [&] {
        SdBusError error;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(
            direct.get(), nullptr, kHelperObjectPath, kHelperInterface, "Request", error.get(),
            &reply, "sbayyuuay", kEnclosure.c_str(), 0, 6, 0x12, 0, 0, 0, 36, 0, 1, 36u, 10u, 0);
        int opened = 0;
        if (r >= 0) {
            std::uint8_t refusal = 0;
            std::uint32_t detail = 0;
            const char* reason = nullptr;
            (void)sd_bus_message_read(reply, "yusb", &refusal, &detail, &reason, &opened);
        }
        sd_bus_message_unref(reply);
        return r >= 0 && opened != 0;
    };
    EXPECT_TRUE(open());
    // A direct connection asks for no other.
    SdBusError error;
    EXPECT_LT(sd_bus_call_method(direct.get(), nullptr, kHelperObjectPath, kHelperInterface,
                                 "Connect", error.get(), nullptr, ""),
              0);
    // Its client's bus name goes: the helper closes it.
    client.Disconnect();
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        closed = sd_bus_process(direct.get(), nullptr) < 0 || sd_bus_is_open(direct.get()) <= 0;
        if (!closed) {
            (void)sd_bus_wait(direct.get(), 300000);  // woken by the helper's close
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(open());
}

TEST_F(HelperBusTest, HelperEndsItselfWhenIdle) {
    Start("--idle-ms 100");
    bus->Allow({kInspectAction, kUpdateAction});
    const auto cli = Cli({"list"});
    const std::string client = FirstClient();
    cli->Wait();
    EXPECT_TRUE(bus->WaitUntilGone(kHelperBusName));
}

}  // namespace
