// The privileged helper's bus glue: the methods of the helper's object on the system bus, each
// client known by its unique bus name, its requests handed to the GuardedDevices (the command
// firewall in front of the device port) one at a time, polkit asked before a client first
// reaches the devices (the inspect action) and before each update session (the update
// action). A client that goes away has its device closed and its session ended. The helper
// ends itself once it has had no client for the idle time.
#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "firewall/GuardedDevices.h"
#include "linux/helper/PolkitAuthority.h"
#include "linux/helperclient/SdBusPtr.h"

class HelperService {
public:
    // `openError` tells why the port's last open of a path failed (an errno value), 0 when it
    // does not know.
    using OpenError = std::function<int(std::string_view path)>;

    HelperService(sd_bus* bus, sd_event* event, GuardedDevices& devices, OpenError openError,
                  std::uint64_t idleUs);
    ~HelperService();
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;

    // Serves the object and takes the bus name; a negative errno value when it cannot.
    int Start();

private:
    struct Client {
        HelperService* service = nullptr;
        std::string name;  // the unique bus name
        FirewallClient id = 0;
        SdBusTrackPtr track;
        bool inspectAllowed = false;
        std::uint64_t check = 0;  // a polkit check in flight
        SdBusMessagePtr waiting;  // the call that waits for it
        // The client's direct connection to the helper (Connect), which its calls take
        // instead of the bus: half the hops. It is the client's as long as its name is.
        SdBusPtr direct;
        SdBusSlotPtr directObject;
    };

    static int OnRequest(sd_bus_message* call, void* userdata, sd_bus_error* error);
    static int OnBeginUpdate(sd_bus_message* call, void* userdata, sd_bus_error* error);
    static int OnEndUpdate(sd_bus_message* call, void* userdata, sd_bus_error* error);
    static int OnConnect(sd_bus_message* call, void* userdata, sd_bus_error* error);
    static int OnClientGone(sd_bus_track* track, void* userdata);
    static int OnIdle(sd_event_source* source, std::uint64_t usec, void* userdata);

    // The client that sent `call` (on the bus, or on its direct connection), known from now on;
    // null (with the error set) when it has a call waiting for polkit already.
    Client* ClientOf(sd_bus_message* call, sd_bus_error* error);
    // Carries out the Request `call` for a client the inspect action allows, and answers it;
    // a negative errno value when the call cannot be read.
    int ReplyRequest(sd_bus_message* call, Client& client);
    // Asks polkit for `action` on the client's behalf, keeping `call` until the answer comes;
    // `then` answers the call.
    using Then = std::function<void(Client& client, sd_bus_message* call, bool allowed,
                                    const std::string& reason)>;
    void Authorise(Client& client, sd_bus_message* call, const char* action, Then then);
    void Forget(const std::string& name);
    // Serves the helper's object on `bus` (the system bus, or a client's direct connection).
    int AddObject(sd_bus* bus, SdBusSlotPtr& slot);
    void Touch();

    sd_bus* bus_;
    sd_event* event_;
    GuardedDevices& devices_;
    OpenError openError_;
    std::uint64_t idleUs_;
    PolkitAuthority polkit_;
    SdBusSlotPtr object_;
    SdEventSourcePtr idle_;
    std::map<std::string, Client> clients_;
    FirewallClient nextClient_ = 1;
};
