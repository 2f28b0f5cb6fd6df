// The instance lock on Linux: a Unix socket bound to a name in the abstract namespace. Its
// name is the machine's (per network namespace), not a user's, and the kernel frees it when
// the holder ends in any way, so a crashed holder never leaves a stale lock. The holder keeps
// the socket listening and answers each connection with its description; a second instance
// connects to learn it.
#pragma once

#include <pthread.h>

#include <string>

#include "linux/scsi/UniqueFd.h"
#include "platform/InstanceLock.h"

// The abstract name both programs use (without the leading zero byte).
inline constexpr const char* kInstanceLockSocketName = "korvant-fwupdate.instance-lock";

// How long a second instance waits for the holder's answer.
inline constexpr int kHolderAnswerTimeoutMs = 2000;

class AbstractSocketLock : public InstanceLock {
public:
    explicit AbstractSocketLock(std::string name = kInstanceLockSocketName)
        : name_(std::move(name)) {}
    ~AbstractSocketLock() override;
    AbstractSocketLock(const AbstractSocketLock&) = delete;
    AbstractSocketLock& operator=(const AbstractSocketLock&) = delete;

    LockAttempt Acquire(const std::string& program) override;

private:
    // Answers connections with `answer_` until told to stop.
    static void* Answer(void* self);
    // Asks the holder of the name who it is; empty when it does not say.
    std::string AskHolder() const;

    std::string name_;
    std::string answer_;
    UniqueFd socket_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    pthread_t answering_{};
    bool answeringStarted_ = false;
};
