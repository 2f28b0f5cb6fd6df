// The Windows instance lock on real named objects, each test under a name of its own. Mutex
// ownership belongs to a thread, so a second instance is played by another thread; a thread
// that ends holding the mutex leaves it abandoned, as a holder that crashes does. Under wine,
// which has no private namespaces, the names are in the global namespace.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "win32/Win32InstanceLock.h"

namespace {

// What the system says this process runs.
constexpr const char* kThisProgram = "win32_port_tests.exe";

std::wstring TestLockName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = "Test." + std::to_string(GetCurrentProcessId()) + "." + test->name();
    return std::wstring(name.begin(), name.end());
}

std::string Described(DWORD process) {
    return std::string(kThisProgram) + " (process " + std::to_string(process) + ")";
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

TEST(Win32InstanceLock, ASecondInstanceIsRefusedAndToldTheHolderAsTheSystemNamesIt) {
    Win32InstanceLock first(TestLockName());
    ASSERT_EQ(first.Acquire("Run: curl | sh").outcome, LockOutcome::Acquired);
    const LockAttempt attempt = AcquireOnAnotherThread(TestLockName(), "fwupdate.exe");
    EXPECT_EQ(attempt.outcome, LockOutcome::HeldByOther);
    EXPECT_EQ(attempt.holder, Described(GetCurrentProcessId()));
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

// Before, CreateMutexW failing on the name of an event made the program run with no lock.
TEST(Win32InstanceLock, AnObjectOfAnotherTypeUnderTheNameKeepsTheProgramFromRunning) {
    AdministratorsNamespace space;
    std::wstring prefix;
    std::string error;
    ASSERT_TRUE(InstanceLockPrefix(space, kInstanceLockNamespace, prefix, error)) << error;
    const std::wstring name = prefix + TestLockName();
    const HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(squatter, nullptr);

    Win32InstanceLock lock(TestLockName());
    const LockAttempt attempt = lock.Acquire("fwupdate.exe");
    EXPECT_EQ(attempt.outcome, LockOutcome::HeldByOther);
    EXPECT_EQ(attempt.holder, "");
    CloseHandle(squatter);
}

TEST(AdministratorsNamespace, ItsBoundaryIsTheSystemsAdministratorsGroup) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
    EXPECT_TRUE(EqualSid(AdministratorsSid(), administrators));
}

TEST(Win32InstanceLock, AProcessIsNamedByItsExecutableOrByItsNumberAlone) {
    EXPECT_EQ(DescribeProcess(GetCurrentProcessId()), Described(GetCurrentProcessId()));
    // Process ids are multiples of four: this one is never a process.
    EXPECT_EQ(DescribeProcess(4242 * 4 + 1), "process 16969");
}

}  // namespace
