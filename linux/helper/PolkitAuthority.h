// Asks polkit whether the sender of a method call may do an action, without waiting for the
// answer: it comes to a callback on the bus's event loop, so the helper serves its other
// clients while an authentication prompt is open. The subject is the caller's unique bus name
// (polkit finds its process, user and session from it), never a process id a client names.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "linux/helperclient/SdBusPtr.h"

class PolkitAuthority {
public:
    enum class Answer : std::uint8_t { Allowed, Refused };
    // The answer, and for a refusal why, for a person.
    using Done = std::function<void(Answer answer, const std::string& reason)>;

    explicit PolkitAuthority(sd_bus* bus) : bus_(bus) {}
    ~PolkitAuthority();
    PolkitAuthority(const PolkitAuthority&) = delete;
    PolkitAuthority& operator=(const PolkitAuthority&) = delete;

    // Asks for `action` on behalf of `uniqueName`; polkit may ask the person for a password
    // when `interactive`. Returns the check's number, 0 when it could not be sent (`done` has
    // then been called with the reason).
    std::uint64_t Check(const std::string& uniqueName, const char* action, bool interactive,
                        Done done);
    // Drops the check's answer and asks polkit to close its prompt.
    void Cancel(std::uint64_t check);

private:
    struct Pending {
        PolkitAuthority* authority;
        std::uint64_t id;
        SdBusSlotPtr slot;
        Done done;
    };
    static int OnReply(sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static std::string CancellationId(std::uint64_t check);

    sd_bus* bus_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Pending> pending_;
};
