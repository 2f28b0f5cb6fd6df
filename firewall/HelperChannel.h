// What a client asks of the privileged helper and what comes back, one call at a time: over
// the system bus (linux/helperclient/), or straight to a GuardedDevices in tests
// (sim/LoopbackHelperChannel.h).
#pragma once

#include <string>
#include <string_view>

#include "firewall/DeviceRequest.h"
#include "firewall/GuardedDevices.h"
#include "platform/DeviceIo.h"

// What came of asking for an update session.
struct HelperSession {
    bool begun = false;
    bool held = false;    // the helper holds the device for the session
    std::string refusal;  // why not, for a person, when not begun
};

class HelperChannel {
public:
    virtual ~HelperChannel() = default;

    // Each call returns false when the helper could not be reached or its answer not read;
    // `problem` then says why, for a person.
    //
    // Opens `path` in the helper, sends the request on it and closes it again, in one call:
    // `open` says what came of the open, `reply` what came of the request when it opened.
    virtual bool Request(std::string_view path, ShareMode share, const RawDeviceRequest& request,
                         GuardedOpen& open, GuardedReply& reply, std::string& problem) = 0;

    // Asks for the session of an update of `path`: the authorisation of the update, then the
    // session. May take as long as a person takes to answer an authentication prompt.
    virtual HelperSession BeginUpdate(std::string_view path) = 0;
    virtual void EndUpdate() = 0;
};
