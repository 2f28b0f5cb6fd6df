/*
 * Turns the calls of the helper's client port into D-Bus method calls and their replies back into
 * verdicts, data and sessions. Connect opens the system bus, HelperAvailable asks the bus about
 * the helper, and ConnectDirectly may then set direct_, after which Calls() sends the later calls
 * over that connection. Request and EndUpdate block in Call, while BeginUpdate sends
 * asynchronously and leaves the waiting to the BusWait. inspectAllowed_ carries over from one
 * Request to the next and decides how long the next one may take.
 */
#include "linux/helperclient/BusHelperChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "linux/helperclient/HelperBusNames.h"

namespace {

// Serves as the bus driver's interface name as well as its bus name.
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// Until the helper lets the client read the disks, a request may wait for polkit to ask a
// person; then it lasts as long as the command set's longest timeout and a margin. An update
// session may wait as long as the person takes to authenticate.
constexpr std::uint64_t kAuthorisingTimeoutUs = 30ull * 60 * 1000 * 1000;
constexpr std::uint64_t kRequestTimeoutUs = 200ull * 1000 * 1000;
constexpr std::uint64_t kSessionTimeoutUs = 30ull * 60 * 1000 * 1000;
constexpr std::uint64_t kShortTimeoutUs = 25ull * 1000 * 1000;

// `error` is a negative errno value as sd-bus returns it, so it is negated for strerror:
// Problem("call failed", -13) gives "call failed: Permission denied".
std::string Problem(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(-error);
}

FirewallVerdict Verdict(std::uint8_t refusal, std::uint32_t detail) {
    // The byte is cast as it came, so the numbering of FirewallRefusal is part of what client and
    // helper must agree on.
    return {static_cast<FirewallRefusal>(refusal), detail};
}

}  // namespace

std::unique_ptr<BusHelperChannel> BusHelperChannel::Connect(BusWait& wait, std::string& problem) {
    sd_bus* raw = nullptr;
    if (const int r = sd_bus_open_system(&raw); r < 0) {
        problem = Problem("cannot connect to the system bus", r);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<BusHelperChannel>(new BusHelperChannel(SdBusPtr(raw), wait));
}

bool BusHelperChannel::HelperAvailable(std::string& problem) {
    SdBusError error;
    sd_bus_message* raw = nullptr;
    // Both questions go to the bus driver, not to the helper, so asking does not start it. A
    // helper that is running is found here; one that is only installed is found in the list of
    // activatable names below.
    if (const int r = sd_bus_call_method(bus_.get(), kBusName, kBusPath, kBusName, "NameHasOwner",
                                         error.get(), &raw, "s", kHelperBusName);
        r < 0) {
        problem = error.IsSet() ? std::string("the system bus: ") + error.Message()
                                : Problem("the system bus", r);
        return false;
    }
    {
        const SdBusMessagePtr reply(raw);
        int owned = 0;
        if (sd_bus_message_read(reply.get(), "b", &owned) >= 0 && owned != 0) {
            return true;
        }
    }
    // The first reply was freed at the end of the block above, so the pointer to it is cleared
    // before it is used again.
    raw = nullptr;
    if (sd_bus_call_method(bus_.get(), kBusName, kBusPath, kBusName, "ListActivatableNames",
                           error.get(), &raw, "") < 0) {
        problem = std::string("the system bus: ") + error.Message();
        return false;
    }
    const SdBusMessagePtr reply(raw);
    if (sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) {
        return false;
    }
    const char* name = nullptr;
    while (sd_bus_message_read(reply.get(), "s", &name) > 0) {
        if (std::strcmp(name, kHelperBusName) == 0) {
            return true;
        }
    }
    // `problem` is left as it was, which DeviceRoute::Choose reads as "not installed".
    return false;
}

bool BusHelperChannel::ConnectDirectly() {
    SdBusError error;
    sd_bus_message* raw = nullptr;
    // Goes over the bus, which starts the helper when its name is activatable and not yet taken.
    if (sd_bus_call_method(bus_.get(), kHelperBusName, kHelperObjectPath, kHelperInterface,
                           "Connect", error.get(), &raw, "") < 0) {
        return false;
    }
    const SdBusMessagePtr reply(raw);
    int fd = -1;
    if (sd_bus_message_read(reply.get(), "h", &fd) < 0) {
        return false;
    }
    // The message owns the descriptor it carries.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    sd_bus* direct = nullptr;
    if (own < 0 || sd_bus_new(&direct) < 0) {
        // A valid descriptor here means that sd_bus_new failed, and no connection owns the
        // descriptor yet.
        if (own >= 0) {
            ::close(own);
        }
        return false;
    }
    SdBusPtr connection(direct);
    // One socket serves for input and output. From a successful call on, the connection owns the
    // descriptor, so the failure paths after this one must not close it again.
    if (sd_bus_set_fd(direct, own, own) < 0) {
        ::close(own);
        return false;
    }
    // sd-bus takes the descriptor and this setting only before sd_bus_start.
    if (sd_bus_set_anonymous(direct, 1) < 0 || sd_bus_start(direct) < 0) {
        return false;
    }
    // Set last, once the connection has started: until then Calls() keeps returning the bus, so a
    // failure above leaves the channel working as before.
    direct_ = std::move(connection);
    return true;
}

SdBusMessagePtr BusHelperChannel::NewCall(const char* member, std::string& problem) {
    sd_bus_message* raw = nullptr;
    // A direct connection has no bus daemon to route by name, so the destination is left out
    // there.
    int r = sd_bus_message_new_method_call(Calls(), &raw, direct_ ? nullptr : kHelperBusName,
                                           kHelperObjectPath, kHelperInterface, member);
    SdBusMessagePtr call(raw);
    // polkit may ask the person for a password (through the session's agent, or the text
    // agent the command-line program starts).
    if (r >= 0) {
        r = sd_bus_message_set_allow_interactive_authorization(call.get(), 1);
    }
    if (r < 0) {
        problem = Problem("cannot build the call", r);
        return nullptr;
    }
    return call;
}

SdBusMessagePtr BusHelperChannel::Call(sd_bus_message* call, std::uint64_t timeoutUs,
                                       std::string& problem) {
    SdBusError error;
    sd_bus_message* raw = nullptr;
    if (const int r = sd_bus_call(Calls(), call, timeoutUs, error.get(), &raw); r < 0) {
        // The text sent with the error is preferred; the errno text stands in when the failure
        // brought none.
        problem = error.IsSet() ? std::string(error.Message()) : Problem("call failed", r);
        return nullptr;
    }
    return SdBusMessagePtr(raw);
}

bool BusHelperChannel::Request(std::string_view path, ShareMode share,
                               const RawDeviceRequest& request, GuardedOpen& open,
                               GuardedReply& reply, std::string& problem) {
    SdBusMessagePtr call = NewCall("Request", problem);
    const std::string pathText(path);
    // Any negative value would do for a missing call: it skips the appends, and NewCall has put
    // the reason in `problem` already, which the check below keeps.
    int r = call ? 0 : -EINVAL;
    if (r >= 0) {
        // The appends together must give kRequestIn, "sbayyuuay", in this order. The path is
        // copied first because a string_view need not end in a null character.
        r = sd_bus_message_append(call.get(), "sb", pathText.c_str(),
                                  share == ShareMode::Exclusive ? 1 : 0);
    }
    if (r >= 0)
        r = sd_bus_message_append_array(call.get(), 'y', request.cdb.data(), request.cdb.size());
    if (r >= 0) {
        r = sd_bus_message_append(call.get(), "yuu", request.direction, request.transferLength,
                                  request.timeout);
    }
    if (r >= 0) {
        r = sd_bus_message_append_array(call.get(), 'y', request.dataOut.data(),
                                        request.dataOut.size());
    }
    if (r < 0) {
        problem = problem.empty() ? Problem("cannot build the call", r) : problem;
        return false;
    }
    const SdBusMessagePtr answer =
        Call(call.get(), inspectAllowed_ ? kRequestTimeoutUs : kAuthorisingTimeoutUs, problem);
    if (!answer) {
        return false;
    }
    std::uint8_t refusal = 0;
    std::uint32_t detail = 0;
    const char* reason = nullptr;
    int opened = 0;
    std::int32_t error = 0;
    int carriedOut = 0;
    const void* data = nullptr;
    std::size_t size = 0;
    reply = {};
    // This read and the array after it must match kRequestOut, "yusbibyuay". The booleans are read
    // into ints, as sd-bus requires for "b".
    r = sd_bus_message_read(answer.get(), "yusbibyu", &refusal, &detail, &reason, &opened, &error,
                            &carriedOut, &reply.scsiStatus, &reply.transferred);
    if (r >= 0)
        r = sd_bus_message_read_array(answer.get(), 'y', &data, &size);
    if (r < 0) {
        problem = Problem("unreadable answer", r);
        return false;
    }
    // The refusal is the open's where nothing was opened, else the request's.
    const FirewallVerdict verdict = Verdict(refusal, detail);
    // The answer carries one refusal for two steps, and `opened` tells whose it is. With opened 0
    // it goes to open.verdict and reply.verdict stays default; with opened 1 it is the other way
    // round.
    open = {opened != 0 ? FirewallVerdict{} : verdict, opened != 0, error};
    // Stays true once set. An open refused for another reason than NotAuthorized counts as well,
    // so the next request waits up to 200 seconds instead of 30 minutes.
    inspectAllowed_ = inspectAllowed_ || open.verdict.refusal != FirewallRefusal::NotAuthorized;
    reply.verdict = opened != 0 ? verdict : FirewallVerdict{};
    reply.carriedOut = carriedOut != 0;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // `data` points into the answer message, so the bytes are copied before it is released.
    reply.dataIn.assign(bytes, bytes + size);
    // True means that an answer was read; whether the device was opened and the request carried
    // out is in `open` and `reply`.
    return true;
}

HelperSession BusHelperChannel::BeginUpdate(std::string_view path) {
    HelperSession session;
    std::string problem;
    const SdBusMessagePtr call = NewCall("BeginUpdate", problem);
    const std::string pathText(path);
    if (!call || sd_bus_message_append(call.get(), kBeginUpdateIn, pathText.c_str()) < 0) {
        session.refusal = "cannot ask the helper: " + problem;
        return session;
    }
    struct Answer {
        bool done = false;
        HelperSession session;
    } answer;
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_call_async(
        Calls(), &slot, call.get(),
        [](sd_bus_message* reply, void* userdata, sd_bus_error*) -> int {
            auto& out = *static_cast<Answer*>(userdata);
            // Set before anything is read, so an error or an unreadable reply ends the wait too.
            out.done = true;
            if (const sd_bus_error* failed = sd_bus_message_get_error(reply); failed != nullptr) {
                out.session.refusal = std::string("the helper did not answer: ") +
                                      (failed->message != nullptr ? failed->message : failed->name);
                return 0;
            }
            int begun = 0;
            int held = 0;
            const char* refusal = nullptr;
            if (sd_bus_message_read(reply, kBeginUpdateOut, &begun, &held, &refusal) < 0) {
                out.session.refusal = "the helper's answer could not be read";
                return 0;
            }
            out.session = {begun != 0, held != 0, refusal};
            return 0;
        },
        &answer, kSessionTimeoutUs);
    if (r < 0) {
        session.refusal = Problem("cannot ask the helper", r);
        return session;
    }
    // Declared after `answer`, so it is destroyed first: if the wait ends early, the callback is
    // withdrawn before the object it writes to goes out of scope.
    const SdBusSlotPtr pending(slot);
    wait_.Until(Calls(), [&] { return answer.done; });
    // Until can return without a reply when processing or waiting on the connection fails.
    if (!answer.done) {
        answer.session.refusal = "the connection to the helper was lost";
    }
    return answer.session;
}

void BusHelperChannel::EndUpdate() {
    std::string problem;
    const SdBusMessagePtr call = NewCall("EndUpdate", problem);
    // The outcome is not reported, but the reply is still waited for, up to 25 seconds, so the
    // helper has normally ended the session when this returns.
    if (call) {
        (void)Call(call.get(), kShortTimeoutUs, problem);
    }
}
