// The device side of the privileged helper, without its bus: every client's opens, requests
// and update sessions judged by the command firewall and carried out on the device port, one
// at a time. A client holds at most one open device, for the one request it is about to send;
// an update session holds its device (DeviceHolder) from its start to its end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/CommandFirewall.h"
#include "firewall/DeviceRequest.h"
#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "platform/ResourceStore.h"

// What came of a request.
struct GuardedReply {
    FirewallVerdict verdict;  // refused: nothing was sent
    bool carriedOut = false;  // the port carried the request out
    std::uint8_t scsiStatus = 0;
    std::uint32_t transferred = 0;
    std::vector<std::uint8_t> dataIn;  // data-in: the whole transfer buffer
};

// What came of an open: refused, or the port's answer.
struct GuardedOpen {
    FirewallVerdict verdict;
    bool opened = false;
    int error = 0;  // why the port could not open it (an errno value on Linux), 0 when unknown
};

class GuardedDevices {
public:
    // `mayHaveChanged` says whether the devices may have changed since it was last asked (the
    // disk list is then read again); the list is also read again for a path it does not name.
    GuardedDevices(DeviceIo& io, DeviceHolder* holder, DiskInterfaces& disks,
                   const ResourceStore& images, std::function<bool()> mayHaveChanged);
    ~GuardedDevices();
    GuardedDevices(const GuardedDevices&) = delete;
    GuardedDevices& operator=(const GuardedDevices&) = delete;

    // Opens `path` for the client's next request, closing any device it had open.
    GuardedOpen Open(FirewallClient client, std::string_view path, ShareMode share);
    // Sends a request on the device the client opened, and closes the device.
    GuardedReply PassThrough(FirewallClient client, const RawDeviceRequest& raw);
    // Closes the device the client opened, if it still has one open.
    void Close(FirewallClient client);
    // Open and PassThrough in one: `open` says what came of the open, and the reply is the
    // request's when the device opened.
    GuardedReply Request(FirewallClient client, std::string_view path, ShareMode share,
                         const RawDeviceRequest& raw, GuardedOpen& open);

    // Whether the client could begin an update of `path` now (asked before the caller asks
    // for the authorisation, and by BeginUpdate again after).
    FirewallVerdict CheckUpdate(FirewallClient client, std::string_view path);
    // Begins the client's update session: the firewall's session, and the device held where
    // the port can hold it (`held`).
    FirewallVerdict BeginUpdate(FirewallClient client, std::string_view path, bool& held);
    // Ends the client's update session and releases its device.
    void EndUpdate(FirewallClient client);
    // The client went away: its device is closed, its session ended, its device released.
    void ClientGone(FirewallClient client);

    const CommandFirewall& Firewall() const { return firewall_; }

private:
    struct OpenDevice {
        std::string path;
        ShareMode share;
        DeviceHandle handle;
    };
    // The disk list as it is now; read again when the devices may have changed or it does
    // not name `path`.
    ListedPaths Listed(std::string_view path);
    void ReadDiskList();

    DeviceIo& io_;
    DeviceHolder* holder_;
    DiskInterfaces& disks_;
    std::function<bool()> mayHaveChanged_;
    CommandFirewall firewall_;
    std::vector<std::string> listed_;
    std::map<FirewallClient, OpenDevice> open_;
    std::map<FirewallClient, std::string> held_;  // the paths the port holds for sessions
};
