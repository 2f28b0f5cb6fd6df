// The Linux console ports: signals held and given back, the lock's threads without them,
// output to a reader that has gone, and the reasons of failed opens.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "app/cli/linux/LinuxConsole.h"
#include "app/cli/linux/PosixSignalHold.h"

namespace {

constexpr int kHeld[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};

void (*Disposition(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

sigset_t ThreadMask() {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}

bool BlockedHere(int signal) {
    const sigset_t mask = ThreadMask();
    return sigismember(&mask, signal) == 1;
}

bool BlocksEveryHeldSignal(const sigset_t& mask) {
    for (const int signal : kHeld) {
        if (sigismember(&mask, signal) != 1) {
            return false;
        }
    }
    return true;
}

bool NothingPending() {
    sigset_t pending;
    ::sigpending(&pending);
    return sigisemptyset(&pending) == 1;
}

TEST(PosixSignalHold, SignalsWhileHeldAreNotedNotObeyed) {
    PosixSignalHold hold;
    hold.Hold();
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGPIPE), 0);
    // Sent to the process, as a terminal's Ctrl-C is, not to the thread.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_TRUE(hold.Release());
    // Taken at the end of the hold: none is left to be delivered with its default action.
    EXPECT_TRUE(NothingPending());
    // The dispositions and the mask from before the hold are back.
    EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(Disposition(SIGPIPE), SIG_DFL);
    EXPECT_FALSE(BlockedHere(SIGINT));
}

// Blocked, not only caught: a handler that ran while an SG_IO ioctl waited for the bridge
// would end the wait, and the call made again would send the command twice.
TEST(PosixSignalHold, TheHoldingThreadBlocksTheHeldSignals) {
    PosixSignalHold hold;
    hold.Hold();
    const sigset_t during = ThreadMask();
    hold.Release();
    EXPECT_TRUE(BlocksEveryHeldSignal(during));
    EXPECT_EQ(sigismember(&during, SIGPIPE), 0) << "SIGPIPE is ignored, never kept pending";
}

// A signal the caller had blocked before the hold stays blocked, and pending, after it.
TEST(PosixSignalHold, ASignalBlockedBeforeTheHoldStaysTheCallers) {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGQUIT);
    ::pthread_sigmask(SIG_BLOCK, &quit, nullptr);
    ASSERT_EQ(::raise(SIGQUIT), 0);
    PosixSignalHold hold;
    hold.Hold();
    EXPECT_FALSE(hold.Release());
    EXPECT_TRUE(BlockedHere(SIGQUIT));
    const timespec now{};
    EXPECT_EQ(::sigtimedwait(&quit, nullptr, &now), SIGQUIT);
    ::pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
}

// A stand-in for a lock that starts a thread of its own, as one that answers a second
// instance does; the thread reports the signal mask it was started with.
class ThreadStartingLock : public InstanceLock {
public:
    LockAttempt Acquire(const std::string& /*program*/) override {
        pthread_t thread{};
        started = ::pthread_create(&thread, nullptr, &ReadMask, &threadMask) == 0;
        if (started) {
            ::pthread_join(thread, nullptr);
        }
        return {LockOutcome::Acquired, {}, {}};
    }
    bool started = false;
    sigset_t threadMask{};

private:
    static void* ReadMask(void* mask) {
        ::pthread_sigmask(SIG_SETMASK, nullptr, static_cast<sigset_t*>(mask));
        return nullptr;
    }
};

TEST(ThreadsWithoutHeldSignals, TheLocksThreadBlocksThemAndTheCallerDoesNot) {
    ThreadStartingLock inner;
    ThreadsWithoutHeldSignals lock(inner);
    EXPECT_EQ(lock.Acquire("korvant-fwupdate-cli").outcome, LockOutcome::Acquired);
    ASSERT_TRUE(inner.started);
    EXPECT_TRUE(BlocksEveryHeldSignal(inner.threadMask));
    // The caller answers Ctrl-C as usual outside a hold.
    for (const int signal : kHeld) {
        EXPECT_FALSE(BlockedHere(signal)) << signal;
    }
}

TEST(PosixSignalHold, AQuietHoldReportsNothing) {
    PosixSignalHold hold;
    hold.Hold();
    EXPECT_FALSE(hold.Release());
    EXPECT_FALSE(hold.Release());  // no hold runs
}

// `korvant-fwupdate-cli update --yes --trace FILE | head -1`: the program outlives its reader,
// or it would die at its next line of output with the end of its trace unwritten.
TEST(IgnoreBrokenPipes, OutputToAReaderThatHasGoneReturns) {
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    IgnoreBrokenPipes();
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    (void)std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    ASSERT_GE(::dup2(ends[1], STDOUT_FILENO), 0);
    LinuxConsole().Out("nobody reads this\n");  // SIGPIPE's default would end the test here
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(ends[1]);
    EXPECT_EQ(Disposition(SIGPIPE), SIG_IGN);
    ::sigaction(SIGPIPE, &before, nullptr);
}

TEST(RecordedOpenFailures, KeepsTheReasonPerPathAndPrintsNothing) {
    RecordedOpenFailures failures;
    failures.OpenFailed("usbstor#/dev/sg2", EACCES);
    failures.OpenFailed("usbstor#/dev/sg3", EBUSY);
    EXPECT_EQ(failures.ReasonFor("usbstor#/dev/sg2"),
              "permission denied (start the tool as root, or install its udev rule)");
    EXPECT_EQ(failures.ReasonFor("usbstor#/dev/sg3"), "busy (another program is using the device)");
    EXPECT_EQ(failures.ReasonFor("usbstor#/dev/sg4"), "");
}

}  // namespace
