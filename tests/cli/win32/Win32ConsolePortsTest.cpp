// The Windows console ports under wine: a hold with no console event reports none and can be
// taken again, and the device-event window waits without an event coming.
#include <gtest/gtest.h>

#include "app/cli/win32/Win32Console.h"

namespace {

TEST(ConsoleControlHold, AQuietHoldReportsNothing) {
    ConsoleControlHold hold;
    for (int round = 0; round < 2; ++round) {
        hold.Hold();
        EXPECT_FALSE(hold.Release());
    }
    EXPECT_FALSE(hold.Release());  // no hold runs
}

TEST(WindowHotplugEvents, AWaitWithoutEventsEnds) {
    WindowHotplugEvents events;
    events.Start();  // wine may refuse the registration; the wait must end either way
    EXPECT_FALSE(events.WaitForEvent(0));
}

}  // namespace
