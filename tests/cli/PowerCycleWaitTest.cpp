// update --wait: after a success, the enclosure goes away and comes back through the device
// events, and its version is read again; the wait is bounded.
#include <gtest/gtest.h>

#include "CliRig.h"

namespace {

// Runs whole updates on a simulated clock, so that a three-minute wait costs no real time. A test
// first plans when the enclosure is unplugged and plugged in again, then calls Run, and the
// planned actions fire while the program waits. The exit code covers both the update and the wait:
// a verified write still ends in Failure when the new version is not seen afterwards. Times are in
// milliseconds, the unit of the clock.
constexpr std::uint64_t kSecond = 1000;

// The enclosure is attached by the member initializer, after the base rig has been built, so each
// test starts with one already connected.
struct WaitRig : CliRig {
    std::shared_ptr<SimBridge> bridge = Enclosure();

    // The person power-cycles the enclosure: it goes at `goneAt`, comes back at `backAt`.
    void PowerCycleAt(std::uint64_t goneAt, std::uint64_t backAt) {
        // The bridge restarts while it is unplugged, so the version it reports on its return is
        // the one it took. The actions keep a pointer to this rig, which must therefore outlive
        // the run.
        hotplug.At(goneAt, [this] {
            plugs.Unplug(Disk());
            bridge->PowerCycle();
        });
        hotplug.At(backAt, [this] { plugs.Plug(Disk()); });
    }
};

TEST(PowerCycleWait, TheNewVersionIsRead) {
    WaitRig rig;
    rig.PowerCycleAt(5 * kSecond, 9 * kSecond);
    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Success)) << rig.console.err;
    const std::string& err = rig.console.err;
    EXPECT_NE(err.find("Waiting up to 3:00 for the enclosure to be power-cycled...\n"
                       "The enclosure went away.\n"
                       "The enclosure is back and runs 58.01.00.01: the new firmware took.\n"),
              std::string::npos)
        << err;
    // Standard output has the outcome of the update and that of the wait.
    EXPECT_EQ(rig.console.out,
              "Updated: the firmware was written and verified, and the NVRAM flag set.\n"
              "The enclosure is back and runs 58.01.00.01: the new firmware took.\n");
    // The enclosure is back at 9 seconds, so ending before 12 shows that the wait stops on its
    // return and does not use up the three minutes.
    EXPECT_LT(rig.clock.NowMs(), 12 * kSecond);
}

TEST(PowerCycleWait, ACountdownOnATerminal) {
    WaitRig rig;
    // Set before the run. In the test above, which leaves it unset, the messages must follow one
    // another directly, with no countdown between them.
    rig.console.errorTerminal = true;
    rig.PowerCycleAt(3 * kSecond, 4 * kSecond);
    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Success));
    // Each carriage return goes back to the start of the line, so the next second overwrites the
    // last.
    EXPECT_NE(rig.console.err.find("\r3:00 left \r2:59 left "), std::string::npos)
        << rig.console.err;
}

TEST(PowerCycleWait, ComingBackWithTheOldVersionIsAFailure) {
    WaitRig rig;
    // The write and the read-back still succeed; only the version after the restart is the old
    // one, which alone must turn the result into a failure.
    rig.bridge->versionAfterUpdate = kVersionNeedsUpdate;
    rig.PowerCycleAt(2 * kSecond, 3 * kSecond);
    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Failure));
    EXPECT_NE(rig.console.err.find("The enclosure is back but runs 00.02.00.09, not 58.01.00.01: "
                                   "the new firmware did not take."),
              std::string::npos)
        << rig.console.err;
}

// Nothing is planned, so the enclosure stays connected throughout. The lower bound is the full 180
// seconds of 3:00; the upper one leaves 10 seconds for the update that comes before the wait.
TEST(PowerCycleWait, TheWaitIsBounded) {
    WaitRig rig;
    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Failure));
    EXPECT_NE(rig.console.err.find("The enclosure was not power-cycled within 3:00."),
              std::string::npos)
        << rig.console.err;
    EXPECT_GE(rig.clock.NowMs(), 180 * kSecond);
    EXPECT_LT(rig.clock.NowMs(), 190 * kSecond);
}

TEST(PowerCycleWait, GoneAndNotBackInTime) {
    WaitRig rig;
    // Unplugged and never plugged in again: the limit is the same, but the message must say that
    // it did not come back, not that it was never power-cycled.
    rig.hotplug.At(kSecond, [&] { rig.plugs.Unplug(rig.Disk()); });
    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Failure));
    EXPECT_NE(rig.console.err.find("The enclosure did not come back within 3:00."),
              std::string::npos);
}

TEST(PowerCycleWait, WithoutDeviceEventsTheDisksAreLookedAtEverySecond) {
    WaitRig rig;
    rig.hotplug.unavailable = true;
    std::uint64_t start = 0;
    // The hold begins as the update starts, so the times below count from there and not from the
    // start of the program.
    rig.signals.onHold = [&] { start = rig.clock.NowMs(); };
    // No event reaches the program; the disks change all the same.
    rig.cliClock.afterSleep = [&] {
        const std::uint64_t elapsed = rig.clock.NowMs() - start;
        // This runs after each sleep, and the check for presence makes the unplugging happen once
        // within the window from 4 to 8 seconds.
        if (elapsed >= 4 * kSecond && elapsed < 8 * kSecond && rig.Disk().present) {
            rig.plugs.Unplug(rig.Disk());
            rig.bridge->PowerCycle();
        } else if (elapsed >= 8 * kSecond) {
            rig.plugs.Plug(rig.Disk());
        }
    };
    EXPECT_EQ(rig.Run({"update", "--yes", "--wait"}), Code(ExitCode::Success)) << rig.console.err;
    EXPECT_NE(rig.console.err.find("(device events cannot be followed here; looking every second)"),
              std::string::npos);
    EXPECT_NE(rig.console.err.find("The enclosure went away.\nThe enclosure is back and runs "
                                   "58.01.00.01"),
              std::string::npos);
    // The fallback sleeps between looks and must not wait on the device events that it found
    // unavailable.
    EXPECT_EQ(rig.hotplug.waits, 0);
}

// Without --wait, the verified write is enough for Success, although the bridge has not restarted.
TEST(PowerCycleWait, NotAskedForNoWait) {
    WaitRig rig;
    EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
    EXPECT_EQ(rig.hotplug.waits, 0);
    EXPECT_EQ(rig.console.err.find("Waiting"), std::string::npos);
}

}  // namespace
