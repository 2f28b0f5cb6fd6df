// The Linux instance lock on real sockets, each test under a name of its own: a second
// instance is refused and told the holder, the lock is free when its holder ends, also when
// the holder is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux/lock/AbstractSocketLock.h"

namespace {

// The process id keeps test processes running side by side from taking each other's lock, and the
// test's name does the same for the tests within one process.
std::string TestLockName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return "korvant-fwupdate-test." + std::to_string(::getpid()) + "." + test->name();
}

// The holder text a refused Acquire is expected to return: program "child" in process 4242 gives
// "child (process 4242)".
std::string Described(const std::string& program, pid_t process) {
    return program + " (process " + std::to_string(process) + ")";
}

TEST(AbstractSocketLock, ASecondInstanceIsRefusedAndToldTheHolder) {
    AbstractSocketLock first(TestLockName());
    ASSERT_EQ(first.Acquire("korvant-fwupdate-cli").outcome, LockOutcome::Acquired);
    AbstractSocketLock second(TestLockName());
    const LockAttempt attempt = second.Acquire("korvant-fwupdate");
    EXPECT_EQ(attempt.outcome, LockOutcome::HeldByOther);
    EXPECT_EQ(attempt.holder, Described("korvant-fwupdate-cli", ::getpid()));
}

TEST(AbstractSocketLock, TheLockIsFreeOnceItsHolderIsDestroyed) {
    {
        AbstractSocketLock first(TestLockName());
        ASSERT_EQ(first.Acquire("first").outcome, LockOutcome::Acquired);
    }
    AbstractSocketLock second(TestLockName());
    EXPECT_EQ(second.Acquire("second").outcome, LockOutcome::Acquired);
}

TEST(AbstractSocketLock, AHolderThatIsKilledLeavesNoStaleLock) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Built before the fork: the child has another process id, so a name built there would differ
    // and the two would never compete for one lock.
    const std::string name = TestLockName();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        AbstractSocketLock lock(name);
        const char acquired = lock.Acquire("child").outcome == LockOutcome::Acquired ? 1 : 0;
        (void)!::write(ready[1], &acquired, 1);
        // The child must not leave this block, or it would go on to run the parent's half of the
        // test; staying here also keeps its lock in scope.
        while (true) {
            ::pause();  // until killed
        }
    }
    ::close(ready[1]);
    char acquired = 0;
    // Waits until the child has tried to lock. With the parent's write end closed, a child that
    // dies early gives a read of 0 instead of a hang.
    ASSERT_EQ(::read(ready[0], &acquired, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(acquired, 1);
    {
        AbstractSocketLock second(name);
        const LockAttempt attempt = second.Acquire("parent");
        EXPECT_EQ(attempt.outcome, LockOutcome::HeldByOther);
        EXPECT_EQ(attempt.holder, Described("child", child));
    }
    // SIGKILL lets no destructor run, so only the kernel closing the child's descriptors can free
    // the lock; waitpid returns after that has happened.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    AbstractSocketLock after(name);
    EXPECT_EQ(after.Acquire("parent").outcome, LockOutcome::Acquired);
}

TEST(AbstractSocketLock, ANameThatDoesNotFitIsUnavailableNotHeld) {
    // An abstract name must fit into sun_path, 108 bytes on Linux, so 200 characters can't be
    // bound.
    AbstractSocketLock lock(std::string(200, 'n'));
    const LockAttempt attempt = lock.Acquire("x");
    EXPECT_EQ(attempt.outcome, LockOutcome::Unavailable);
    EXPECT_FALSE(attempt.error.empty());
}

}  // namespace
