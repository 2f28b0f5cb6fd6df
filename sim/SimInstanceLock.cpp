/*
 * Keeps the lock as a holder description in the shared machine; only the instance that acquired it
 * clears it on destruction, so a refused instance leaves the holder's lock alone.
 */
#include "sim/SimInstanceLock.h"

SimInstanceLock::~SimInstanceLock() {
    if (held_) {
        machine_.lockHolder.reset();
    }
}

LockAttempt SimInstanceLock::Acquire(const std::string& program) {
    LockAttempt attempt;
    if (machine_.lockUnavailable) {
        attempt.error = "simulated failure";
        return attempt;
    }
    if (machine_.lockHolder) {
        attempt.outcome = LockOutcome::HeldByOther;
        attempt.holder = *machine_.lockHolder;
        return attempt;
    }
    machine_.lockHolder = program + " (process " + std::to_string(processId_) + ")";
    held_ = true;
    attempt.outcome = LockOutcome::Acquired;
    return attempt;
}
