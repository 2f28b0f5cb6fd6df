// Taking the instance lock at start-up: the first instance goes on, a second one is told in a
// box which program holds the lock and ends, and a platform without the lock stays usable.
#include <gtest/gtest.h>

#include "lock/StartupLock.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimInstanceLock.h"

namespace {

class StartupLock : public ::testing::Test {
protected:
    // Declared before ui, which is constructed from it; members are initialised in the order of
    // declaration.
    SimClock clock;
    ScriptedUiHost ui{clock};
    // Shared by the locks of one test, so that two SimInstanceLock objects compete as two
    // processes on one computer would.
    SimMachine machine;
};

TEST_F(StartupLock, TheFirstInstanceTakesTheLockWithoutABox) {
    SimInstanceLock lock(machine, 4242);
    EXPECT_TRUE(TakeInstanceLock(lock, "korvant-fwupdate", ui));
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(machine.lockHolder, "korvant-fwupdate (process 4242)");
}

TEST_F(StartupLock, ASecondInstanceIsToldWhichProgramHoldsTheLock) {
    // Must stay alive to the end of the test, because the lock is freed when its holder is
    // destroyed.
    SimInstanceLock first(machine, 4242);
    ASSERT_TRUE(TakeInstanceLock(first, "korvant-fwupdate-cli", ui));
    SimInstanceLock second(machine, 4343);
    EXPECT_FALSE(TakeInstanceLock(second, "korvant-fwupdate", ui));
    // Fatal, because the next line takes the first box.
    ASSERT_EQ(ui.Boxes().size(), 1u);
    const ScriptedUiHost::Box& box = ui.Boxes()[0];
    EXPECT_FALSE(box.wide);
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.style, MessageBoxStyle::kIconWarning);
    EXPECT_EQ(box.text,
              "Another firmware update tool is running: korvant-fwupdate-cli (process 4242).\n"
              "Only one may run at a time. Let it finish and close it, then start this one "
              "again.");
    // The refused attempt must leave the holder's name in place.
    EXPECT_EQ(machine.lockHolder, "korvant-fwupdate-cli (process 4242)");
}

TEST_F(StartupLock, TheLockIsFreeOnceItsHolderEnds) {
    {
        // The inner scope plays the first program's lifetime: its end destroys the lock object,
        // after which the second attempt must succeed.
        SimInstanceLock first(machine);
        ASSERT_TRUE(TakeInstanceLock(first, "korvant-fwupdate-cli", ui));
    }
    SimInstanceLock second(machine);
    EXPECT_TRUE(TakeInstanceLock(second, "korvant-fwupdate", ui));
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(StartupLock, APlatformWithoutTheLockStaysUsableAndSaysSo) {
    // Failing to set up the lock differs from finding it held: the call still returns true, and
    // the reason goes to the debug output instead of a box.
    machine.lockUnavailable = true;
    SimInstanceLock lock(machine);
    EXPECT_TRUE(TakeInstanceLock(lock, "korvant-fwupdate", ui));
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(ui.DebugLines(), std::vector<std::string>{
                                   "The one-instance lock cannot be set up: simulated failure\n"});
}

TEST(LockHeldText, AHolderThatGivesNoNameOrAHostileOneIsShownSafely) {
    // The expected sentence is 76 characters long, so the comparison leaves the advice after it
    // open.
    EXPECT_EQ(LockHeldText("").substr(0, 76),
              "Another firmware update tool is running: a program the system does not name.");
    // Seven characters, among them an escape and a newline, followed by 300 z's: 307 in all.
    // Without the two control characters 305 remain, still enough to reach the length limit
    // checked below.
    const std::string hostile = "x\x1b[2J\ny" + std::string(300, 'z');
    const std::string shown = SanitizedHolder(hostile);
    EXPECT_EQ(shown.size(), kMaxLockHolderText);
    // The escape and the newline are dropped, while the printable [2J that followed the escape
    // stays as plain text.
    EXPECT_TRUE(shown.starts_with("x[2Jyzz"));
}

}  // namespace
