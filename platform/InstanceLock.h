// Instance-lock port: one tool at a time for an account. The window and the command-line
// program take the lock of the account they run as, which no other account can take, before
// they send anything to a device, so that commands of two instances never interleave between
// the pieces of a download (instances of different accounts are kept apart by the device
// hold of the update, platform/DeviceHold.h). A second instance learns from the system which
// program holds the lock, never from what the holder says of itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class LockOutcome : std::uint8_t {
    Acquired,     // this instance holds the lock until the lock object is destroyed
    HeldByOther,  // another instance holds it; `holder` says which, when the system tells
    Unavailable,  // the platform could not set up the lock at all; `error` says why
};

struct LockAttempt {
    LockOutcome outcome = LockOutcome::Unavailable;
    std::string holder;  // e.g. "korvant-fwupdate-cli (process 4242)"; empty when unknown
    std::string error;
};

// The longest holder description shown.
inline constexpr std::size_t kMaxLockHolderText = 128;

class InstanceLock {
public:
    virtual ~InstanceLock() = default;  // releases a lock that was acquired

    // Tries once, without waiting, to take the lock for the program named `program` (which
    // the simulated lock tells a second instance; the system's locks name the holder from what
    // the system reports). Called at most once.
    virtual LockAttempt Acquire(const std::string& program) = 0;
};
