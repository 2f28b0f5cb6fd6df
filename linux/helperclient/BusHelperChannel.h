// The client's channel to the privileged helper on the system bus (sd-bus): each call of the
// helper's client port is one method call of the helper's object. Short calls wait on the
// bus; an update session, which may wait for a person to authenticate, waits through a
// BusWait, so that a window stays responsive meanwhile.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

#include "firewall/HelperChannel.h"
#include "linux/helperclient/BusWait.h"
#include "linux/helperclient/SdBusPtr.h"

class BusHelperChannel : public HelperChannel {
public:
    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS where it is set); null, with the
    // reason in `problem`, when it cannot.
    static std::unique_ptr<BusHelperChannel> Connect(BusWait& wait, std::string& problem);

    // Whether the helper is installed: its name can be started on the bus, or is taken. False
    // with `problem` set when the bus could not be asked.
    bool HelperAvailable(std::string& problem);

    // Asks the helper for a direct connection, which the calls take from then on instead of
    // the bus: one hop each way instead of two. False (the calls go on through the bus) when
    // the helper gives none.
    bool ConnectDirectly();

    bool Request(std::string_view path, ShareMode share, const RawDeviceRequest& request,
                 GuardedOpen& open, GuardedReply& reply, std::string& problem) override;
    HelperSession BeginUpdate(std::string_view path) override;
    void EndUpdate() override;

    sd_bus* Bus() const { return bus_.get(); }
    // The connection the calls take: the direct one where there is one.
    sd_bus* Calls() const { return direct_ ? direct_.get() : bus_.get(); }

private:
    BusHelperChannel(SdBusPtr bus, BusWait& wait) : bus_(std::move(bus)), wait_(wait) {}
    // A method call of the helper that may ask polkit, and so a person.
    SdBusMessagePtr NewCall(const char* member, std::string& problem);
    // Sends `call` and waits up to `timeoutUs` for its reply; null with `problem` on an error.
    SdBusMessagePtr Call(sd_bus_message* call, std::uint64_t timeoutUs, std::string& problem);

    SdBusPtr bus_;
    SdBusPtr direct_;
    BusWait& wait_;
    bool inspectAllowed_ = false;  // the helper has let this client read the disks
};
