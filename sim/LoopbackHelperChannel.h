// A client's channel to the privileged helper's devices without a bus between them: each call
// goes straight to a GuardedDevices as one client, as the helper's bus glue would pass it.
#pragma once

#include "firewall/GuardedDevices.h"
#include "firewall/HelperChannel.h"

class LoopbackHelperChannel : public HelperChannel {
public:
    LoopbackHelperChannel(GuardedDevices& devices, FirewallClient client)
        : devices_(devices), client_(client) {}

    bool Request(std::string_view path, ShareMode share, const RawDeviceRequest& request,
                 GuardedOpen& open, GuardedReply& reply, std::string& /*problem*/) override {
        reply = devices_.Request(client_, path, share, request, open);
        return true;
    }
    HelperSession BeginUpdate(std::string_view path) override {
        bool held = false;
        const FirewallVerdict verdict = devices_.BeginUpdate(client_, path, held);
        return {verdict.Allowed(), held, verdict.Allowed() ? "" : DescribeRefusal(verdict)};
    }
    void EndUpdate() override { devices_.EndUpdate(client_); }

    // The client went away.
    void Disconnect() { devices_.ClientGone(client_); }

private:
    GuardedDevices& devices_;
    FirewallClient client_;
};
