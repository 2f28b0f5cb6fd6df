// The simulated instance lock: simulated instances of the tool share one machine, whose lock
// is free or held by one of them.
#pragma once

#include <optional>
#include <string>

#include "platform/InstanceLock.h"

struct SimMachine {
    std::optional<std::string> lockHolder;  // the holder's description while the lock is held
    bool lockUnavailable = false;           // the platform cannot set the lock up
};

class SimInstanceLock : public InstanceLock {
public:
    explicit SimInstanceLock(SimMachine& machine, int processId = 1)
        : machine_(machine), processId_(processId) {}
    ~SimInstanceLock() override;
    SimInstanceLock(const SimInstanceLock&) = delete;
    SimInstanceLock& operator=(const SimInstanceLock&) = delete;

    LockAttempt Acquire(const std::string& program) override;

private:
    SimMachine& machine_;
    int processId_;
    bool held_ = false;
};
