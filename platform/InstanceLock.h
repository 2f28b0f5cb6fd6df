// Instance-lock port: one tool at a time on a machine. The window and the command-line
// program take the same machine-wide lock (not per user: the window may run as root while
// the other runs as the user) before they send anything to a device, so that commands of two
// instances never interleave between the pieces of a download. The holder tells a second
// instance which program it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class LockOutcome : std::uint8_t {
    Acquired,     // this instance holds the lock until the lock object is destroyed
    HeldByOther,  // another instance holds it; `holder` says which, when it answered
    Unavailable,  // the platform could not set up the lock at all; `error` says why
};

struct LockAttempt {
    LockOutcome outcome = LockOutcome::Unavailable;
    std::string holder;  // e.g. "korvant-fwupdate-cli (process 4242)"; empty when unknown
    std::string error;
};

// The longest holder description passed between instances.
inline constexpr std::size_t kMaxLockHolderText = 128;

class InstanceLock {
public:
    virtual ~InstanceLock() = default;  // releases a lock that was acquired

    // Tries once, without waiting, to take the lock for the program named `program`, which is
    // what a second instance is told (with this process's number). Called at most once.
    virtual LockAttempt Acquire(const std::string& program) = 0;
};
