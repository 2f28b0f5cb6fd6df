/*
 * Answers the helper's D-Bus calls and keeps one record per calling client, keyed by its bus name.
 * A call first finds its client; device requests and updates then wait for a polkit answer where
 * one is needed, and only after it reach the guarded devices under the client's numeric id. The
 * same handlers serve the system bus and the direct connections handed to clients. A record lives
 * until its client leaves the bus, and once no records remain the idle timer ends the event loop.
 */
#include "linux/helper/HelperService.h"

#include <sys/socket.h>
#include <systemd/sd-id128.h>

#include <cerrno>
#include <cstring>

#include "linux/scsi/UniqueFd.h"

#include "linux/helperclient/HelperBusNames.h"

namespace {

constexpr const char* kOneAtATime =
    "one request at a time: this client's last request still waits for its authorisation";

// A refusal travels as a normal reply with begun 0 and a text, not as a D-Bus error. The flags go
// as int because sd-bus reads a boolean from its variable arguments as int.
int ReplySession(sd_bus_message* call, bool begun, bool held, const std::string& refusal) {
    return sd_bus_reply_method_return(call, kBeginUpdateOut, begun ? 1 : 0, held ? 1 : 0,
                                      refusal.c_str());
}

}  // namespace

HelperService::HelperService(sd_bus* bus, sd_event* event, GuardedDevices& devices,
                             OpenError openError, std::uint64_t idleUs)
    : bus_(bus),
      event_(event),
      devices_(devices),
      openError_(std::move(openError)),
      idleUs_(idleUs),
      polkit_(bus) {}

// Forget erases the entry it is given, so each round starts again at begin(). Going through it
// also cancels open polkit checks and tells the devices, which plain destruction of the map would
// not do.
HelperService::~HelperService() {
    while (!clients_.empty()) {
        Forget(clients_.begin()->first);
    }
}

// Used for the system bus and again for each direct connection. `this` is the user data in both
// cases, so the static handlers reach the same service and the same clients.
int HelperService::AddObject(sd_bus* bus, SdBusSlotPtr& slot) {
    // Static because sd-bus keeps pointing into the table for as long as the slot lives.
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD_WITH_NAMES(
            "Request", kRequestIn,
            SD_BUS_PARAM(path) SD_BUS_PARAM(exclusive) SD_BUS_PARAM(cdb) SD_BUS_PARAM(direction)
                SD_BUS_PARAM(transfer_length) SD_BUS_PARAM(timeout) SD_BUS_PARAM(data_out),
            kRequestOut,
            SD_BUS_PARAM(refusal) SD_BUS_PARAM(detail) SD_BUS_PARAM(reason) SD_BUS_PARAM(opened)
                SD_BUS_PARAM(error) SD_BUS_PARAM(carried_out) SD_BUS_PARAM(scsi_status)
                    SD_BUS_PARAM(transferred) SD_BUS_PARAM(data_in),
            &HelperService::OnRequest, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD_WITH_NAMES("BeginUpdate", kBeginUpdateIn, SD_BUS_PARAM(path), kBeginUpdateOut,
                                 SD_BUS_PARAM(begun) SD_BUS_PARAM(held) SD_BUS_PARAM(refusal),
                                 &HelperService::OnBeginUpdate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("EndUpdate", "", "", &HelperService::OnEndUpdate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Connect", "", "h", &HelperService::OnConnect, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot* added = nullptr;
    const int r =
        sd_bus_add_object_vtable(bus, &added, kHelperObjectPath, kHelperInterface, kVtable, this);
    slot.reset(added);
    return r;
}

// The name is requested last: a caller that can reach the helper by name then finds the object and
// the idle timer in place. With flags 0 the request does not queue, so it fails if another process
// owns the name.
int HelperService::Start() {
    int r = AddObject(bus_, object_);
    if (r < 0) {
        return r;
    }
    sd_event_source* idle = nullptr;
    r = sd_event_add_time_relative(event_, &idle, CLOCK_MONOTONIC, idleUs_, 0,
                                   &HelperService::OnIdle, this);
    if (r < 0) {
        return r;
    }
    idle_.reset(idle);
    return sd_bus_request_name(bus_, kHelperBusName, 0);
}

// A timer source switches itself off when it fires, so a new time alone would not wake it again;
// it must be enabled as well. Before Start there is no timer and nothing happens.
void HelperService::Touch() {
    if (idle_) {
        (void)sd_event_source_set_time_relative(idle_.get(), idleUs_);
        (void)sd_event_source_set_enabled(idle_.get(), SD_EVENT_ONESHOT);
    }
}

// With clients present this only arms the timer for another full idle period. Otherwise it ends
// the loop with status 0.
int HelperService::OnIdle(sd_event_source* /*source*/, std::uint64_t /*usec*/, void* userdata) {
    auto& self = *static_cast<HelperService*>(userdata);
    if (!self.clients_.empty()) {
        self.Touch();
        return 0;
    }
    // The name goes first, so that a client's next call starts a new helper; what was sent to
    // this one before is still answered.
    (void)sd_bus_release_name(self.bus_, kHelperBusName);
    // A positive result means something was processed and more may follow; 0 or an error ends the
    // draining.
    while (sd_bus_process(self.bus_, nullptr) > 0) {
    }
    return sd_event_exit(self.event_, 0);
}

// Finds the caller's record, or makes one on its first call through the bus. On null the D-Bus
// error is already set, and sd-bus sends that error in preference to the handler's -EBUSY. A
// client with a request still waiting also gets null, so a handler never runs for it twice at
// once.
HelperService::Client* HelperService::ClientOf(sd_bus_message* call, sd_bus_error* error) {
    // The idle time runs from the last client's going (Forget); while there are clients the
    // idle timer only arms itself again.
    const char* sender = sd_bus_message_get_sender(call);
    if (sender == nullptr) {
        // A call on a client's direct connection: the client it was made for.
        sd_bus* on = sd_bus_message_get_bus(call);
        // No bus daemon fills in a sender here, so the connection object itself, compared by
        // pointer, tells which client is calling.
        for (auto& [name, client] : clients_) {
            if (client.direct.get() == on) {
                if (client.waiting) {
                    sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, kOneAtATime);
                    return nullptr;
                }
                return &client;
            }
        }
        sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "the caller has no bus name");
        return nullptr;
    }
    auto [found, added] = clients_.try_emplace(sender);
    Client& client = found->second;
    // The address of this entry becomes the track's user data, so the entry must stay where it is
    // until it is erased. The id comes from a counter, so a name that is forgotten and then calls
    // again gets a new id.
    if (added) {
        client.service = this;
        client.name = sender;
        client.id = nextClient_++;
        sd_bus_track* track = nullptr;
        // The track reports when the sender leaves the bus. If it cannot be set up the new entry
        // is removed again, since nothing would ever call Forget for it and the helper could not
        // become idle.
        if (sd_bus_track_new(bus_, &track, &HelperService::OnClientGone, &client) < 0) {
            clients_.erase(found);
            sd_bus_error_set(error, SD_BUS_ERROR_NO_MEMORY, "the caller cannot be followed");
            return nullptr;
        }
        client.track.reset(track);
        if (sd_bus_track_add_sender(track, call) < 0) {
            clients_.erase(found);
            sd_bus_error_set(error, SD_BUS_ERROR_NO_MEMORY, "the caller cannot be followed");
            return nullptr;
        }
    }
    if (client.waiting) {
        sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, kOneAtATime);
        return nullptr;
    }
    return &client;
}

// Parks the call in the client's record and asks polkit; `then` runs with the answer and must send
// the reply. The callback captures the name and looks it up again, because the client may be
// forgotten in the meantime.
void HelperService::Authorise(Client& client, sd_bus_message* call, const char* action, Then then) {
    // The handler returns before the answer comes, so this extra reference keeps the message
    // alive. A set `waiting` is also what makes ClientOf turn further calls away.
    client.waiting.reset(sd_bus_message_ref(call));
    const bool interactive = sd_bus_message_get_allow_interactive_authorization(call) > 0;
    const std::string name = client.name;
    const std::uint64_t check = polkit_.Check(
        name, action, interactive,
        [this, name, then = std::move(then)](PolkitAuthority::Answer answer,
                                             const std::string& reason) {
            const auto found = clients_.find(name);
            if (found == clients_.end()) {
                return;  // gone while polkit was asked
            }
            Client& waiting = found->second;
            waiting.check = 0;
            // Moved out before `then` runs, so the client no longer counts as waiting, while the
            // local pointer keeps the message valid until the reply is sent.
            const SdBusMessagePtr waitingCall = std::move(waiting.waiting);
            then(waiting, waitingCall.get(), answer == PolkitAuthority::Answer::Allowed, reason);
        });
    // Should the callback already have run inside Check, `waiting` is empty and the number is not
    // stored; otherwise Forget would later cancel a check that is over. 0 means no check is open.
    if (const auto found = clients_.find(name); found != clients_.end() && found->second.waiting) {
        found->second.check = check;
    }
}

// Cancels the open check, reports the client's id to the devices, then erases the record, which
// the first two steps still read. `name` may refer to text inside that record, so it is not used
// after the erase. An unknown name changes nothing.
void HelperService::Forget(const std::string& name) {
    const auto found = clients_.find(name);
    if (found == clients_.end()) {
        return;
    }
    if (found->second.check != 0) {
        polkit_.Cancel(found->second.check);
    }
    devices_.ClientGone(found->second.id);
    clients_.erase(found);
    // The idle period starts afresh here, so the helper stays for a full idleUs_ after a client
    // goes.
    Touch();
}

// Forget destroys the Client that the user data points to, so it must not be touched afterwards.
int HelperService::OnClientGone(sd_bus_track* /*track*/, void* userdata) {
    auto& client = *static_cast<Client*>(userdata);
    client.service->Forget(client.name);
    return 0;
}

// Reads the call, passes it to the guarded devices and sends the reply. A negative result means no
// reply was sent, and the caller has to turn it into an error.
int HelperService::ReplyRequest(sd_bus_message* call, Client& client) {
    const char* path = nullptr;
    int exclusive = 0;
    const void* cdb = nullptr;
    std::size_t cdbSize = 0;
    std::uint8_t direction = 0;
    std::uint32_t transferLength = 0;
    std::uint32_t timeout = 0;
    const void* data = nullptr;
    std::size_t dataSize = 0;
    // The fields must be read in message order, and the first failure skips the rest. Path and
    // arrays point into the message itself, so `call` has to outlive their use.
    int r = sd_bus_message_read(call, "sb", &path, &exclusive);
    if (r >= 0)
        r = sd_bus_message_read_array(call, 'y', &cdb, &cdbSize);
    if (r >= 0)
        r = sd_bus_message_read(call, "yuu", &direction, &transferLength, &timeout);
    if (r >= 0)
        r = sd_bus_message_read_array(call, 'y', &data, &dataSize);
    if (r < 0) {
        return r;
    }
    RawDeviceRequest raw;
    raw.cdb = {static_cast<const std::uint8_t*>(cdb), cdbSize};
    raw.direction = direction;
    raw.transferLength = transferLength;
    raw.timeout = timeout;
    raw.dataOut = {static_cast<const std::uint8_t*>(data), dataSize};
    GuardedOpen open;
    const GuardedReply reply = devices_.Request(
        client.id, path, exclusive != 0 ? ShareMode::Exclusive : ShareMode::ReadWrite, raw, open);
    // The open was permitted but did not succeed: the client then gets an empty refusal text,
    // opened 0 and the code from openError_.
    if (open.verdict.Allowed() && !open.opened) {
        open.error = openError_(path);
    }
    // One verdict goes back: the open's where it was refused, else the request's.
    const FirewallVerdict& verdict = open.verdict.Allowed() ? reply.verdict : open.verdict;
    const std::string reason = verdict.Allowed() ? "" : DescribeRefusal(verdict);
    sd_bus_message* built = nullptr;
    r = sd_bus_message_new_method_return(call, &built);
    const SdBusMessagePtr answer(built);
    if (r >= 0) {
        // Letter by letter: y refusal, u detail, s reason, b opened, i error, b carried_out, y
        // scsi_status, u transferred. The data_in array follows in a separate append because it is
        // passed as pointer and size.
        r = sd_bus_message_append(answer.get(), "yusbibyu",
                                  static_cast<std::uint8_t>(verdict.refusal), verdict.detail,
                                  reason.c_str(), open.opened ? 1 : 0, open.error,
                                  reply.carriedOut ? 1 : 0, reply.scsiStatus, reply.transferred);
    }
    if (r >= 0) {
        r = sd_bus_message_append_array(answer.get(), 'y', reply.dataIn.data(),
                                        reply.dataIn.size());
    }
    // With no bus given, sd-bus sends on the message's own connection, so the answer goes back the
    // way the call came, by bus or directly.
    return r < 0 ? r : sd_bus_send(nullptr, answer.get(), nullptr);
}

int HelperService::OnRequest(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<HelperService*>(userdata);
    Client* client = self.ClientOf(call, error);
    if (client == nullptr) {
        return -EBUSY;
    }
    // One granted inspect check lasts as long as the client's record. After a denial the flag
    // stays false and the next request asks again.
    if (client->inspectAllowed) {
        return self.ReplyRequest(call, *client);
    }
    // The first request waits for the inspect action; it is read when the answer comes.
    self.Authorise(*client, call, kInspectAction,
                   [&self](Client& waiting, sd_bus_message* waitingCall, bool allowed,
                           const std::string& reason) {
                       if (!allowed) {
                           // The denial has the shape of an ordinary reply, with polkit's reason
                           // as its text. The last 0 is the length of the empty data_in array.
                           const FirewallVerdict refused{FirewallRefusal::NotAuthorized};
                           (void)sd_bus_reply_method_return(
                               waitingCall, kRequestOut, static_cast<std::uint8_t>(refused.refusal),
                               refused.detail, reason.c_str(), 0, 0, 0, 0, 0u, 0);
                           return;
                       }
                       waiting.inspectAllowed = true;
                       // This runs from the polkit callback, where no handler result reaches
                       // sd-bus, so a failure has to be answered explicitly or the client would
                       // wait until its call times out.
                       if (const int r = self.ReplyRequest(waitingCall, waiting); r < 0) {
                           (void)sd_bus_reply_method_errno(waitingCall, r, nullptr);
                       }
                   });
    // A positive result tells sd-bus the call is handled, so it sends no error while the reply is
    // still to come.
    return 1;
}

// Judges the update twice: CheckUpdate before polkit is asked, so that no user is prompted in
// vain, and BeginUpdate after a grant.
int HelperService::OnBeginUpdate(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<HelperService*>(userdata);
    Client* client = self.ClientOf(call, error);
    if (client == nullptr) {
        return -EBUSY;
    }
    const char* path = nullptr;
    if (const int r = sd_bus_message_read(call, kBeginUpdateIn, &path); r < 0) {
        return r;
    }
    // Refused at once when no authorisation would let it begin.
    if (const FirewallVerdict verdict = self.devices_.CheckUpdate(client->id, path);
        !verdict.Allowed()) {
        return ReplySession(call, false, false, DescribeRefusal(verdict));
    }
    // The path is copied into the callback because `path` only points into the message. Unlike
    // inspection, a grant is not remembered: each update asks again.
    self.Authorise(
        *client, call, kUpdateAction,
        [&self, pathText = std::string(path)](Client& waiting, sd_bus_message* waitingCall,
                                              bool allowed, const std::string& reason) {
            if (!allowed) {
                (void)ReplySession(waitingCall, false, false, reason);
                return;
            }
            bool held = false;
            // Things may have changed while polkit was asked, so this verdict, not the earlier
            // one, decides whether the update begins.
            const FirewallVerdict verdict = self.devices_.BeginUpdate(waiting.id, pathText, held);
            (void)ReplySession(waitingCall, verdict.Allowed(), held,
                               verdict.Allowed() ? "" : DescribeRefusal(verdict));
        });
    return 1;
}

// Gives the client a private connection to the helper: one end of a socket pair becomes a bus
// server in this process, the other is sent back in the reply. Later calls on it are matched to
// the client by that connection.
int HelperService::OnConnect(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<HelperService*>(userdata);
    // Tested before ClientOf, which would accept a call on a direct connection; a new connection
    // can only be asked for through the bus.
    if (sd_bus_message_get_sender(call) == nullptr) {
        sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "connect through the bus");
        return -ENOTSUP;
    }
    Client* client = self.ClientOf(call, error);
    if (client == nullptr) {
        return -EBUSY;
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        return -errno;
    }
    const UniqueFd theirs(pair[1]);
    UniqueFd ours(pair[0]);
    sd_bus* raw = nullptr;
    // From here each step runs only if the one before succeeded. Descriptor, server role and
    // object have to be in place before sd_bus_start, and an early return releases whatever was
    // built so far.
    int r = sd_bus_new(&raw);
    SdBusPtr direct(raw);
    sd_id128_t id{};
    if (r >= 0)
        r = sd_id128_randomize(&id);
    if (r >= 0)
        r = sd_bus_set_fd(raw, ours.get(), ours.get());
    if (r >= 0) {
        ours.Release();  // the connection's now
    }
    // The socket pair's peer is the helper itself: the client is known by the bus name it
    // asked with, not by credentials on this connection.
    if (r >= 0)
        r = sd_bus_set_server(raw, 1, id);
    if (r >= 0)
        r = sd_bus_set_anonymous(raw, 1);
    if (r >= 0)
        r = sd_bus_attach_event(raw, self.event_, SD_EVENT_PRIORITY_NORMAL);
    SdBusSlotPtr object;
    if (r >= 0)
        r = self.AddObject(raw, object);
    if (r >= 0)
        r = sd_bus_start(raw);
    if (r < 0) {
        return r;
    }
    // Stored only when the connection has started, so a failed attempt leaves an earlier one
    // working. A repeated Connect replaces the earlier connection, its object slot first.
    client->directObject = std::move(object);
    client->direct = std::move(direct);
    // sd-bus puts a duplicate of the descriptor into the message, so `theirs` can close its own
    // copy on return.
    return sd_bus_reply_method_return(call, "h", theirs.get());
}

// Needs no path, since the devices find the update by client id. While a request of this client
// still waits for polkit, ClientOf refuses this call too.
int HelperService::OnEndUpdate(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto& self = *static_cast<HelperService*>(userdata);
    Client* client = self.ClientOf(call, error);
    if (client == nullptr) {
        return -EBUSY;
    }
    self.devices_.EndUpdate(client->id);
    return sd_bus_reply_method_return(call, "");
}
