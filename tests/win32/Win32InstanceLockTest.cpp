// The Windows instance lock on real named objects, each test under a name of its own. Mutex
// ownership belongs to a thread, so a second instance is played by another thread; a thread
// that ends holding the mutex leaves it abandoned, as a holder that crashes does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "win32/Win32InstanceLock.h"

namespace {

std::wstring TestLockName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string("Local\\KorvantFwUpdateTest.") +
                             std::to_string(GetCurrentProcessId()) + "." + test->name();
    return std::wstring(name.begin(), name.end());
}

std::string Described(const std::string& program) {
    return program + " (process " + std::to_string(GetCurrentProcessId()) + ")";
}

LockAttempt AcquireOnAnotherThread(const std::wstring& name, const std::string& program) {
    LockAttempt attempt;
    std::thread other([&] {
        Win32InstanceLock lock(name);
        attempt = lock.Acquire(program);
    });
    other.join();
    return attempt;
}

TEST(Win32InstanceLock, ASecondInstanceIsRefusedAndToldTheHolder) {
    Win32InstanceLock first(TestLockName());
    ASSERT_EQ(first.Acquire("fwupdate-cli.exe").outcome, LockOutcome::Acquired);
    const LockAttempt attempt = AcquireOnAnotherThread(TestLockName(), "fwupdate.exe");
    EXPECT_EQ(attempt.outcome, LockOutcome::HeldByOther);
    EXPECT_EQ(attempt.holder, Described("fwupdate-cli.exe"));
}

TEST(Win32InstanceLock, TheLockIsFreeOnceItsHolderIsDestroyed) {
    {
        Win32InstanceLock first(TestLockName());
        ASSERT_EQ(first.Acquire("first").outcome, LockOutcome::Acquired);
    }
    EXPECT_EQ(AcquireOnAnotherThread(TestLockName(), "second").outcome, LockOutcome::Acquired);
}

TEST(Win32InstanceLock, AHolderThatEndsWithoutReleasingLeavesNoStaleLock) {
    // The holder's thread ends with the mutex owned; its handles stay open, as if its process
    // had not cleaned up.
    auto abandoned = std::make_unique<Win32InstanceLock>(TestLockName());
    std::thread holder(
        [&] { ASSERT_EQ(abandoned->Acquire("crashed").outcome, LockOutcome::Acquired); });
    holder.join();

    Win32InstanceLock next(TestLockName());
    EXPECT_EQ(next.Acquire("next").outcome, LockOutcome::Acquired);
}

}  // namespace
