/*
 * Sends polkit's CheckAuthorization as an asynchronous call and turns its reply into Allowed, or
 * Refused with a reason a person can read. Check files a Pending entry under a new number and
 * gives sd-bus the entry's address; OnReply gets that address back, takes the entry out and runs
 * its callback. Cancel takes the entry out first, so the callback is dropped without being run.
 * The cancellation id is made from the same number, which lets polkit find the prompt to close.
 */
#include "linux/helper/PolkitAuthority.h"

#include <cstring>

namespace {

constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";
constexpr const char* kPolkitPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kPolkitInterface = "org.freedesktop.PolicyKit1.Authority";
constexpr std::uint32_t kAllowUserInteraction = 1;
// An interactive check lasts as long as the person takes; polkit's agents give up by
// themselves. One without interaction answers at once.
constexpr std::uint64_t kInteractiveTimeoutUs = 30ull * 60 * 1000 * 1000;
constexpr std::uint64_t kQuietTimeoutUs = 30ull * 1000 * 1000;

// Appends CheckAuthorization's arguments.
int AppendCheck(sd_bus_message* call, const std::string& uniqueName, const char* action,
                bool interactive, const std::string& cancellation) {
    // The arguments have the signature (sa{sv})sa{ss}us. For client ":1.42" and check 7 they are
    // ("system-bus-name", {"name": ":1.42"}), the action, an empty map of details, the flags (1 or
    // 0) and the id that ends in "-7". The first step that fails skips the rest, and its error is
    // what the caller gets.
    int r = sd_bus_message_open_container(call, 'r', "sa{sv}");
    if (r >= 0)
        r = sd_bus_message_append(call, "s", "system-bus-name");
    if (r >= 0)
        r = sd_bus_message_open_container(call, 'a', "{sv}");
    if (r >= 0)
        r = sd_bus_message_append(call, "{sv}", "name", "s", uniqueName.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(call);
    if (r >= 0)
        r = sd_bus_message_close_container(call);
    if (r >= 0)
        r = sd_bus_message_append(call, "s", action);
    if (r >= 0)
        r = sd_bus_message_append(call, "a{ss}", 0);
    if (r >= 0) {
        r = sd_bus_message_append(call, "us", interactive ? kAllowUserInteraction : 0u,
                                  cancellation.c_str());
    }
    return r;
}

// Reads CheckAuthorization's answer: authorised, a challenge (a password would have been
// asked), and whether the person dismissed the prompt.
int ReadAnswer(sd_bus_message* reply, int& authorised, int& challenge, bool& dismissed) {
    int r = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
    if (r >= 0)
        r = sd_bus_message_read(reply, "bb", &authorised, &challenge);
    if (r >= 0)
        r = sd_bus_message_enter_container(reply, 'a', "{ss}");
    while (r >= 0) {
        const char* key = nullptr;
        const char* value = nullptr;
        r = sd_bus_message_read(reply, "{ss}", &key, &value);
        // 0 is the end of the map and a negative value an unreadable entry; the caller takes only
        // the negative one as a failure.
        if (r <= 0) {
            break;
        }
        if (std::strcmp(key, "polkit.dismissed") == 0 && std::strcmp(value, "true") == 0) {
            dismissed = true;
        }
    }
    return r;
}

}  // namespace

PolkitAuthority::~PolkitAuthority() {
    // Cancel erases the entry before it does anything that can fail, so the loop ends even when
    // the bus is gone. It takes the number by value, which therefore outlives the entry it was
    // read from.
    while (!pending_.empty()) {
        Cancel(pending_.begin()->first);
    }
}

std::string PolkitAuthority::CancellationId(std::uint64_t check) {
    // Derived from the number alone, so Cancel can rebuild the id that Check sent without keeping
    // it.
    return "korvant-fwupdate-helper-" + std::to_string(check);
}

std::uint64_t PolkitAuthority::Check(const std::string& uniqueName, const char* action,
                                     bool interactive, Done done) {
    // Numbers start at 1, which leaves 0 free to mean that no check is in flight.
    const std::uint64_t id = next_++;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus_, &raw, kPolkitName, kPolkitPath, kPolkitInterface,
                                           "CheckAuthorization");
    SdBusMessagePtr call(raw);
    if (r >= 0) {
        r = AppendCheck(call.get(), uniqueName, action, interactive, CancellationId(id));
    }
    // The prompt is the person's to answer; the call asks for no prompt of its own.
    if (r >= 0) {
        r = sd_bus_message_set_allow_interactive_authorization(call.get(), 0);
    }
    // The entry is filed before the call is sent because its address is the callback's userdata.
    // Entries of a std::map do not move, so the address holds while other checks are added and
    // removed.
    Pending& pending = pending_[id];
    pending = {this, id, nullptr, std::move(done)};
    sd_bus_slot* slot = nullptr;
    if (r >= 0) {
        r = sd_bus_call_async(bus_, &slot, call.get(), &PolkitAuthority::OnReply, &pending,
                              interactive ? kInteractiveTimeoutUs : kQuietTimeoutUs);
    }
    if (r < 0) {
        // The callback is moved out before the entry that holds it is erased. It runs before Check
        // returns, so the caller does not have a number yet when it hears of this failure.
        const Done failed = std::move(pending.done);
        pending_.erase(id);
        failed(Answer::Refused, std::string("polkit could not be asked: ") + std::strerror(-r));
        return 0;
    }
    pending.slot.reset(slot);
    return id;
}

void PolkitAuthority::Cancel(std::uint64_t check) {
    const auto found = pending_.find(check);
    // A number that is answered, cancelled already or 0 has no entry, and cancelling it does
    // nothing.
    if (found == pending_.end()) {
        return;
    }
    // Erasing the entry drops its slot, and with it sd-bus's pending reply callback, so OnReply
    // cannot come later with a dangling address.
    pending_.erase(found);
    // polkit closes the prompt; nothing is waited for.
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus_, &raw, kPolkitName, kPolkitPath, kPolkitInterface,
                                       "CancelCheckAuthorization") < 0) {
        return;
    }
    const SdBusMessagePtr call(raw);
    if (sd_bus_message_append(call.get(), "s", CancellationId(check).c_str()) >= 0 &&
        sd_bus_message_set_expect_reply(call.get(), 0) >= 0) {
        (void)sd_bus_send(bus_, call.get(), nullptr);
    }
}

int PolkitAuthority::OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
    auto& pending = *static_cast<Pending*>(userdata);
    PolkitAuthority& self = *pending.authority;
    // Everything needed later is taken out of the entry here, since the erase below destroys it.
    // The callback runs only after that, so it may start or cancel checks without meeting this
    // one.
    const Done done = std::move(pending.done);
    // The slot is this callback's own: it goes when the callback has returned.
    sd_bus_slot* slot = pending.slot.release();
    self.pending_.erase(pending.id);
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);

    // A timeout arrives here too, as an error reply made by sd-bus.
    if (const sd_bus_error* failed = sd_bus_message_get_error(reply); failed != nullptr) {
        done(Answer::Refused, std::string("polkit could not be asked: ") +
                                  (failed->message != nullptr ? failed->message : failed->name));
        return 0;
    }
    int authorised = 0;
    int challenge = 0;
    bool dismissed = false;
    // Only the authorised flag allows. The tests after it just choose the reason: an answer that
    // is both dismissed and a challenge is told as dismissed.
    if (ReadAnswer(reply, authorised, challenge, dismissed) < 0) {
        done(Answer::Refused, "polkit's answer could not be read");
    } else if (authorised != 0) {
        done(Answer::Allowed, {});
    } else if (dismissed) {
        done(Answer::Refused, "the authentication was dismissed");
    } else if (challenge != 0) {
        done(Answer::Refused,
             "an administrator's authentication is required, and no prompt could be shown "
             "(no authentication agent, or the request did not allow one)");
    } else {
        done(Answer::Refused, "not authorised");
    }
    return 0;
}
