#include "app/cli/linux/PosixSignalHold.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr std::array<int, 4> kHeldSignals = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
constexpr std::array<int, PosixSignalHold::kSignalCount> kSignals = {SIGINT, SIGHUP, SIGTERM,
                                                                     SIGQUIT, SIGPIPE};

volatile sig_atomic_t signalArrived = 0;

extern "C" void NoteSignal(int /*signal*/) {
    signalArrived = 1;
}

// Takes every signal of `set` that is pending for this thread or the process, without
// waiting; true when there was one.
bool TakePending(const sigset_t& set) {
    const timespec now{};
    bool taken = false;
    for (;;) {
        if (::sigtimedwait(&set, nullptr, &now) > 0) {
            taken = true;
        } else if (errno != EINTR) {
            return taken;
        }
    }
}

}  // namespace

sigset_t HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kHeldSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

void PosixSignalHold::Hold() {
    if (holding_) {
        return;
    }
    signalArrived = 0;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = kSignals[i] == SIGPIPE ? SIG_IGN : NoteSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a thread that takes a held signal sees its call fail with EINTR
        // instead of having it silently made again.
        action.sa_flags = 0;
        ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    const sigset_t held = HeldSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, &previousMask_);
    holding_ = true;
}

bool PosixSignalHold::Release() {
    if (!holding_) {
        return false;
    }
    // Only the signals this hold blocked: one the caller had blocked stays pending for it.
    sigset_t blockedHere = HeldSignals();
    for (const int signal : kHeldSignals) {
        if (sigismember(&previousMask_, signal) == 1) {
            sigdelset(&blockedHere, signal);
        }
    }
    const bool taken = TakePending(blockedHere);
    // One that comes between the two steps reaches NoteSignal, still in place.
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    holding_ = false;
    return taken || signalArrived != 0;
}

HeldSignalsBlocked::HeldSignalsBlocked() {
    const sigset_t held = HeldSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

HeldSignalsBlocked::~HeldSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

LockAttempt ThreadsWithoutHeldSignals::Acquire(const std::string& program) {
    const HeldSignalsBlocked blocked;
    return inner_.Acquire(program);
}
