// Interrupt, hang-up and termination signals held while an update writes to a bridge.
//
// They are blocked, not only caught: a signal handled while an SG_IO ioctl waits for the
// bridge makes the sg driver give up the wait with the command still running, and the call
// restarted after the handler sends the command a second time. A blocked signal interrupts
// nothing; it stays pending until the hold ends and is taken then.
#pragma once

#include <signal.h>

#include <array>
#include <string>

#include "cli/CliPorts.h"
#include "platform/InstanceLock.h"

// SIGINT, SIGHUP, SIGTERM and SIGQUIT are blocked in the holding thread (the program's main
// thread) while held; SIGPIPE is ignored, so a closed terminal or pipe cannot end the program
// part-way through a write either. A held signal that is delivered all the same (to a thread
// that does not block it) is only noted. Other threads must block the held signals for good:
// start them inside HeldSignalsBlocked (see ThreadsWithoutHeldSignals).
class PosixSignalHold : public SignalHold {
public:
    void Hold() override;
    // Takes the held signals that came during the hold, then restores the thread's mask and
    // the signals' dispositions; true when one came.
    bool Release() override;

    static constexpr std::size_t kSignalCount = 5;  // the held signals and SIGPIPE

private:
    std::array<struct sigaction, kSignalCount> previous_{};
    sigset_t previousMask_{};
    bool holding_ = false;
};

// The signals an update holds (not SIGPIPE, which is ignored).
sigset_t HeldSignals();

// Blocks the held signals in the calling thread for its lifetime, then restores the thread's
// mask. A thread started meanwhile inherits the block and keeps it.
class HeldSignalsBlocked {
public:
    HeldSignalsBlocked();
    ~HeldSignalsBlocked();
    HeldSignalsBlocked(const HeldSignalsBlocked&) = delete;
    HeldSignalsBlocked& operator=(const HeldSignalsBlocked&) = delete;

private:
    sigset_t previous_{};
};

// An instance lock taken with the held signals blocked, so that a thread the lock starts
// (one that answers a second instance) never takes a signal meant for the update's hold: the
// kernel may deliver a process's signal to any thread that does not block it.
class ThreadsWithoutHeldSignals : public InstanceLock {
public:
    explicit ThreadsWithoutHeldSignals(InstanceLock& inner) : inner_(inner) {}
    LockAttempt Acquire(const std::string& program) override;

private:
    InstanceLock& inner_;
};
