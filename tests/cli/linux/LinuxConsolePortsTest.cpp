// The Linux console ports: signals held and given back, and the reasons of failed opens.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include "app/cli/linux/LinuxConsole.h"

namespace {

void (*Disposition(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(PosixSignalHold, SignalsWhileHeldAreNotedNotObeyed) {
    PosixSignalHold hold;
    hold.Hold();
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGPIPE), 0);
    EXPECT_TRUE(hold.Release());
    // The dispositions from before the hold are back.
    EXPECT_EQ(Disposition(SIGINT), SIG_DFL);
    EXPECT_EQ(Disposition(SIGPIPE), SIG_DFL);
}

TEST(PosixSignalHold, AQuietHoldReportsNothing) {
    PosixSignalHold hold;
    hold.Hold();
    EXPECT_FALSE(hold.Release());
    EXPECT_FALSE(hold.Release());  // no hold runs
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
