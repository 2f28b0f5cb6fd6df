// The Windows console ports under wine: a hold with no console event reports none and can be
// taken again, Ctrl-C outside a hold ends the program with its documented code, and the
// device-event window waits without an event coming.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/cli/win32/Win32Console.h"
#include "cli/ExitCode.h"

namespace {

constexpr DWORD kHandlerWaitMs = 10000;  // only reached when the handler failed to end the program

TEST(ConsoleControlHold, AQuietHoldReportsNothing) {
    ConsoleControlHold hold;
    for (int round = 0; round < 2; ++round) {
        hold.Hold();
        EXPECT_FALSE(hold.Release());
    }
    EXPECT_FALSE(hold.Release());  // no hold runs
}

// At the question or during --wait (no hold), Ctrl-C ends the program at once with the code the
// help and the manual page list, not the system's STATUS_CONTROL_C_EXIT. (Ctrl-Break is handled
// the same way; wine cannot generate it.)
TEST(ConsoleControlHoldDeathTest, CtrlCOutsideAHoldEndsTheProgramAsInterrupted) {
    EXPECT_EXIT(
        {
            // A console of its own: the one wine gives a program on pipes takes no events.
            ::FreeConsole();
            ::AllocConsole();
            const ConsoleControlHold hold;
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            // The handler runs on a thread of its own and ends the process from there.
            ::WaitForSingleObject(::GetCurrentThread(), kHandlerWaitMs);
            std::exit(0);
        },
        ::testing::ExitedWithCode(ToInt(ExitCode::Interrupted)), "");
}

TEST(WindowHotplugEvents, AWaitWithoutEventsEnds) {
    WindowHotplugEvents events;
    events.Start();  // wine may refuse the registration; the wait must end either way
    EXPECT_FALSE(events.WaitForEvent(0));
}

}  // namespace
