// Naming a lock's holder from a fake /proc: which line of /proc/locks is the holder of the
// file, and which program a process runs.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "linux/lock/LockHolder.h"

namespace {

namespace fs = std::filesystem;

// The lock file's device (fe:00) and inode as the tests give them.
const dev_t kDevice = ::makedev(0xfe, 0x00);
constexpr ino_t kInode = 10953893;

class LockHolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lock-holder-proc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        proc = pattern;
    }
    void TearDown() override { fs::remove_all(proc); }

    void Locks(const std::string& text) const { std::ofstream(proc + "/locks") << text; }
    void Process(pid_t process, const char* exe, const char* comm) const {
        const fs::path directory = fs::path(proc) / std::to_string(process);
        fs::create_directories(directory);
        if (exe != nullptr) {
            fs::create_symlink(exe, directory / "exe");
        }
        if (comm != nullptr) {
            std::ofstream(directory / "comm") << comm;
        }
    }

    std::string proc;
};

TEST_F(LockHolderTest, TheHolderIsTheGrantedFlockOnTheFileNotAWaiterOrAnotherKindOfLock) {
    Locks(
        "1: POSIX  ADVISORY  WRITE 11 fe:00:10953893 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 22 fe:01:10953893 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 33 fe:00:109538930 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 4242 fe:00:10953893 0 EOF\n"
        "4: -> FLOCK  ADVISORY  WRITE 55 fe:00:10953893 0 EOF\n");
    EXPECT_EQ(FlockHolder(proc, kDevice, kInode), 4242);

    Locks(
        "4: -> FLOCK  ADVISORY  WRITE 55 fe:00:10953893 0 EOF\n"
        "5: FLOCK  ADVISORY  WRITE 4242 fe:00:10953893 0 EOF\n");
    EXPECT_EQ(FlockHolder(proc, kDevice, kInode), 4242);
}

TEST_F(LockHolderTest, NoListedHolderIsNoneAndDescribedAsNothing) {
    Locks("1: POSIX  ADVISORY  WRITE 11 fe:00:10953893 0 EOF\n");
    EXPECT_EQ(FlockHolder(proc, kDevice, kInode), std::nullopt);
    EXPECT_EQ(DescribeFlockHolder(proc, kDevice, kInode), "");
    fs::remove(proc + "/locks");
    EXPECT_EQ(FlockHolder(proc, kDevice, kInode), std::nullopt);
}

TEST_F(LockHolderTest, TheProgramIsTheExecutablesNameThenTheKernelsCommandName) {
    Locks("1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953893 0 EOF\n");
    Process(4242, "/usr/bin/korvant-fwupdate-cli", "korvant-fwupdat\n");
    EXPECT_EQ(DescribeFlockHolder(proc, kDevice, kInode), "korvant-fwupdate-cli (process 4242)");

    // A process whose executable link cannot be read: its command name.
    Process(4343, nullptr, "korvant-fwupdat\n");
    EXPECT_EQ(ProgramOfProcess(proc, 4343), "korvant-fwupdat");

    // A holder that has ended since: its process number alone.
    Locks("1: FLOCK  ADVISORY  WRITE 4444 fe:00:10953893 0 EOF\n");
    EXPECT_EQ(DescribeFlockHolder(proc, kDevice, kInode), "process 4444");
}

}  // namespace
