// Holding a device for an update: while one instance of the tool holds a node, another one's
// opens of it fail as busy and its own hold fails, whatever the share mode; the holder's own
// commands open and close the node each time, and only the node the hold opened; a release
// frees it. Nodes are files in a directory of the test's own, each port an instance of the
// tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "linux/scsi/OpenFailureReport.h"
#include "linux/scsi/SgIoDeviceIo.h"

namespace {

// Keeps what would have been reported.
class RecordingReport : public OpenFailureReport {
public:
    void OpenFailed(const char* path, int error) override { failures.emplace_back(path, error); }
    std::vector<std::pair<std::string, int>> failures;
};

class DeviceHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/device-hold-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        path = "usbstor#" + dir + "/sg3";
        const int fd = ::open((dir + "/sg3").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
        other.ReportOpenFailures(&otherReport);
        holder.ReportOpenFailures(&holderReport);
    }
    void TearDown() override {
        ::unlink((dir + "/sg3").c_str());
        ::rmdir(dir.c_str());
    }

    // Whether `share` opens of the node succeed for `io`; the handle is closed again.
    static bool Opens(SgIoDeviceIo& io, const std::string& path, ShareMode share) {
        const DeviceHandle handle = io.Open(path.c_str(), share);
        if (handle == kInvalidDeviceHandle) {
            return false;
        }
        io.Close(handle);
        return true;
    }

    std::string dir;
    std::string path;
    SgIoDeviceIo holder;
    SgIoDeviceIo other;
    RecordingReport holderReport;
    RecordingReport otherReport;
};

TEST_F(DeviceHoldTest, WhileHeldAnotherInstanceCannotOpenOrHoldTheNode) {
    ASSERT_TRUE(holder.Hold(path.c_str()).held);
    EXPECT_FALSE(Opens(other, path, ShareMode::ReadWrite));
    EXPECT_FALSE(Opens(other, path, ShareMode::Exclusive));
    EXPECT_FALSE(other.Hold(path.c_str()).held);
    EXPECT_EQ(otherReport.failures,
              (std::vector<std::pair<std::string, int>>{{path, EBUSY}, {path, EBUSY}}));

    holder.Release(path.c_str());
    EXPECT_TRUE(Opens(other, path, ShareMode::ReadWrite));
    EXPECT_TRUE(other.Hold(path.c_str()).held);
    other.Release(path.c_str());
}

TEST_F(DeviceHoldTest, TheHoldersCommandsOpenAndCloseTheNodeEachTime) {
    ASSERT_TRUE(holder.Hold(path.c_str()).held);
    struct stat node {};
    ASSERT_EQ(::stat((dir + "/sg3").c_str(), &node), 0);
    for (const ShareMode share : {ShareMode::Exclusive, ShareMode::ReadWrite}) {
        const DeviceHandle handle = holder.Open(path.c_str(), share);
        ASSERT_NE(handle, kInvalidDeviceHandle);
        const int fd = static_cast<int>(handle);
        struct stat opened {};
        ASSERT_EQ(::fstat(fd, &opened), 0);
        EXPECT_EQ(opened.st_ino, node.st_ino);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // An open of its own, not a duplicate of the held descriptor: its file offset is its
        // own, and starts at 0 however far the last command's moved.
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
        holder.Close(handle);
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "left open";
        // Closing a command's handle keeps the hold.
        EXPECT_FALSE(Opens(other, path, ShareMode::ReadWrite));
    }
    holder.Release(path.c_str());
    EXPECT_TRUE(holderReport.failures.empty());
}

TEST_F(DeviceHoldTest, ANodeThatIsNoLongerTheHeldOneDoesNotOpen) {
    ASSERT_TRUE(holder.Hold(path.c_str()).held);
    // The device went away and another took its node's name.
    ASSERT_EQ(::unlink((dir + "/sg3").c_str()), 0);
    const int fd = ::open((dir + "/sg3").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_FALSE(Opens(holder, path, ShareMode::Exclusive));
    EXPECT_EQ(holderReport.failures, (std::vector<std::pair<std::string, int>>{{path, ENODEV}}));
    holder.Release(path.c_str());
    EXPECT_TRUE(Opens(holder, path, ShareMode::Exclusive));
}

TEST_F(DeviceHoldTest, ANodeAnotherInstanceHasOpenIsNotHeldAndNotReported) {
    const DeviceHandle open = other.Open(path.c_str(), ShareMode::ReadWrite);
    ASSERT_NE(open, kInvalidDeviceHandle);
    EXPECT_FALSE(holder.Hold(path.c_str()).held);
    EXPECT_TRUE(holderReport.failures.empty());
    // Without a hold, the commands open the node one by one as before.
    EXPECT_TRUE(Opens(holder, path, ShareMode::ReadWrite));
    EXPECT_FALSE(Opens(holder, path, ShareMode::Exclusive));
    other.Close(open);
    EXPECT_TRUE(Opens(holder, path, ShareMode::Exclusive));
}

TEST_F(DeviceHoldTest, ANodeThatCannotBeOpenedIsNotHeld) {
    EXPECT_FALSE(holder.Hold(("usbstor#" + dir + "/sg99").c_str()).held);
    EXPECT_FALSE(holder.Hold(nullptr).held);
    holder.Release(nullptr);
    EXPECT_TRUE(holderReport.failures.empty());
}

}  // namespace
