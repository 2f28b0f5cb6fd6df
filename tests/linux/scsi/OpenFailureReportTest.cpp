// The stderr lines for candidate disks that cannot be opened: their texts, and one line per
// path and device-list round however many commands fail to open it.
#include "linux/scsi/OpenFailureReport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linux/scsi/SgIoDeviceIo.h"

namespace {

TEST(OpenFailureReport, LinesSayWhyTheNodeCouldNotBeOpened) {
    struct Case {
        int error;
        const char* line;
    };
    // EACCES and EPERM share one hint about rights, EBUSY has its own, and ENOENT shows the plain
    // system text for the error. Each line names the node after the '#' first and the whole path
    // in brackets.
    const Case cases[] = {
        {EACCES,
         "Cannot open /dev/sg2 (usbstor#/dev/sg2): permission denied (start the tool as root, "
         "or install its udev rule)"},
        {EPERM,
         "Cannot open /dev/sg2 (usbstor#/dev/sg2): permission denied (start the tool as root, "
         "or install its udev rule)"},
        {EBUSY,
         "Cannot open /dev/sg2 (usbstor#/dev/sg2): busy (another program is using the "
         "device)"},
        {ENOENT, "Cannot open /dev/sg2 (usbstor#/dev/sg2): No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OpenFailureLine("usbstor#/dev/sg2", c.error), c.line) << c.error;
    }
}

class NoDisks : public DiskInterfaces {
public:
    // The wrapper passes the call on to this source, and the tests need just the call, which
    // starts a round, so there is no disk set to return.
    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override { return nullptr; }
};

class OpenFailureReportTest : public ::testing::Test {
protected:
    void SetUp() override { io.ReportOpenFailures(&report); }
    // The stream has to be closed before the free: it still owns the use of the buffer until then,
    // while freeing the buffer is left to the caller of open_memstream.
    void TearDown() override {
        (void)std::fclose(out);
        std::free(text);
    }

    // The flush brings text and size up to date. The result is a copy because later writes may
    // move the buffer.
    std::string Written() {
        (void)std::fflush(out);
        return std::string(text, size);
    }
    void OpenBoth(const char* path) {
        EXPECT_EQ(io.Open(path, ShareMode::ReadWrite), kInvalidDeviceHandle);
        EXPECT_EQ(io.Open(path, ShareMode::Exclusive), kInvalidDeviceHandle);
    }

    char* text = nullptr;
    std::size_t size = 0;
    // The stream keeps the addresses of text and size, so both are declared, and so initialised,
    // before it; report in turn needs the open stream.
    std::FILE* out = open_memstream(&text, &size);
    OpenFailureReport report{out};
    SgIoDeviceIo io;
    NoDisks udev;
    RoundStartingDiskInterfaces disks{udev, report};
};

constexpr const char* kGone = "usbstor#/nonexistent/sg7";
constexpr const char* kAlsoGone = "scsi#/nonexistent/sg8";
const std::string kGoneLine =
    "Cannot open /nonexistent/sg7 (usbstor#/nonexistent/sg7): No such "
    "file or directory\n";
const std::string kAlsoGoneLine =
    "Cannot open /nonexistent/sg8 (scsi#/nonexistent/sg8): No "
    "such file or directory\n";

// Six failed opens in the first round give two lines. The return to kGone after kAlsoGone shows
// that the report remembers more than the last path; the new round then lets kGone be reported
// once more.
TEST_F(OpenFailureReportTest, OneLinePerPathAndRound) {
    disks.GetPresentDisks();
    OpenBoth(kGone);
    OpenBoth(kAlsoGone);
    OpenBoth(kGone);
    EXPECT_EQ(Written(), kGoneLine + kAlsoGoneLine);

    disks.GetPresentDisks();  // the next refresh
    OpenBoth(kGone);
    EXPECT_EQ(Written(), kGoneLine + kAlsoGoneLine + kGoneLine);
}

TEST_F(OpenFailureReportTest, NodesThatOpenAreNotReported) {
    const DeviceHandle handle = io.Open("loop#/dev/null", ShareMode::ReadWrite);
    ASSERT_NE(handle, kInvalidDeviceHandle);
    io.Close(handle);
    EXPECT_EQ(Written(), "");
}

}  // namespace
