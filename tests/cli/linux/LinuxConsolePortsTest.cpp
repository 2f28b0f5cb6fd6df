// The Linux console ports: signals held and given back, output to a reader that has gone, and
// the reasons of failed opens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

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
