// Exclusive opens claim the disk behind the sg node: the block device found through a fake
// sysfs tree, held until Close; refused when it is busy, or, when it cannot be opened, when
// the disk or a partition is mounted or held.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "linux/scsi/OpenFailureReport.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "support/CaseName.h"

namespace {

namespace fs = std::filesystem;

// On a block device, O_EXCL without O_CREAT makes Linux refuse the open with EBUSY while the
// device is mounted or otherwise claimed. The nodes in these tests are plain files, where it has
// no such effect, so a busy disk has to come from FakeOpener's error.
constexpr int kClaimFlags = O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC;

// Fails each command, so the opens expected to succeed here have to do so without a successful
// ioctl.
class NoIoctl : public SgIoctl {
public:
    int Issue(int, sg_io_hdr_t&) override { return -1; }
};

// Opens what it is asked to, or fails with `error` (ENOENT for the `gone` node); records
// every call.
class FakeOpener : public NodeOpener {
public:
    // The path is recorded before the outcome is decided, so refused attempts count too. A set
    // error fails every path and takes precedence over the gone node; errno is left as open(2)
    // would leave it. A success returns a real descriptor, which IsOpen and OpenDescriptors can
    // then observe, and a failure leaves lastFd as it was.
    int Open(const std::string& path, int flags) override {
        paths.push_back(path);
        seenFlags = flags;
        if (error != 0 || path == gone) {
            errno = error != 0 ? error : ENOENT;
            return -1;
        }
        lastFd = ::open(path.c_str(), flags);
        return lastFd;
    }

    int error = 0;
    std::string gone;
    std::vector<std::string> paths;
    int seenFlags = 0;
    int lastFd = -1;
};

// Says a device changed when the test has set `changed`.
class FakeChanges : public DeviceChanges {
public:
    // Reading the flag clears it, so one change is reported once and the next look says nothing
    // has changed.
    bool SinceLastLook() override { return std::exchange(changed, false); }

    bool changed = false;
};

// The count includes the descriptor that the directory iterator itself has open. It is there on
// each call, so only the difference between two counts means anything.
int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// F_GETFD fails on a closed descriptor. Numbers are reused, so the answer is about an earlier
// claim only as long as nothing else has been opened since that claim was closed.
bool IsOpen(int fd) {
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A disk sdc (8:32) with one partition sdc1 (8:33) behind the generic node sg3, and a second
// generic node sg4 of the same kind for two claims at once.
class BlockClaimTest : public ::testing::Test {
protected:
    // Needs root set first, since the tree and the helpers build on it. The partition lies inside
    // its disk's directory, as in sysfs, with its own dev, partition and holders entries. The
    // mount table starts with /proc and 8:2 only, so neither sdc nor sdd counts as mounted until a
    // test adds a line.
    void SetUp() override {
        char pattern[] = "/tmp/block-claim-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        tree = {(root / "sys").string(), (root / "dev").string(), (root / "mountinfo").string()};
        AddDisk("sg3", "sdc", "8:32");
        AddDisk("sg4", "sdd", "8:48");
        WriteFile(sys("class/block/sdc/sdc1/dev"), "8:33\n");
        WriteFile(sys("class/block/sdc/sdc1/partition"), "1\n");
        fs::create_directories(sys("class/block/sdc/sdc1/holders"));
        WriteFile(tree.mountInfo,
                  "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
                  "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path sys(const std::string& relative) const { return root / "sys" / relative; }

    // Empty plain files stand in for the device nodes. The directory below device/block is what
    // leads from the generic node to its disk: for sg3 and sdc it is
    // class/scsi_generic/sg3/device/block/sdc.
    void AddDisk(const std::string& sg, const std::string& disk, const std::string& number) {
        WriteFile(root / "dev" / sg, "");
        WriteFile(root / "dev" / disk, "");
        fs::create_directories(sys("class/scsi_generic/" + sg + "/device/block/" + disk));
        WriteFile(sys("class/block/" + disk + "/dev"), number + "\n");
        fs::create_directories(sys("class/block/" + disk + "/holders"));
    }
    // The disk behind `sg` becomes `disk`, as after a replug.
    void MoveDisk(const std::string& sg, const std::string& disk) {
        // The old entry has to go first, or the generic node would list two disks. The old disk's
        // node and its class/block entry stay, so a claim made from an outdated lookup still
        // succeeds and shows up by its name.
        fs::remove_all(sys("class/scsi_generic/" + sg + "/device/block"));
        fs::create_directories(sys("class/scsi_generic/" + sg + "/device/block/" + disk));
    }
    // Appends to the table from SetUp; the caller supplies the newline.
    void AddMount(const std::string& line) { std::ofstream(tree.mountInfo, std::ios::app) << line; }
    std::string Path(const std::string& sg) const {
        return "usbstor#" + (root / "dev" / sg).string();
    }

    fs::path root;
    SystemTree tree;
    NoIoctl ioctl;
    FakeOpener opener;
};

TEST_F(BlockClaimTest, ExclusiveOpenHoldsTheBlockNodeUntilClose) {
    SgIoDeviceIo io(ioctl, tree, opener);
    const int before = OpenDescriptors();
    const DeviceHandle handle = io.Open(Path("sg3").c_str(), ShareMode::Exclusive);
    ASSERT_NE(handle, kInvalidDeviceHandle);
    EXPECT_EQ(opener.paths, std::vector<std::string>{(root / "dev" / "sdc").string()});
    EXPECT_EQ(opener.seenFlags, kClaimFlags);
    EXPECT_TRUE(IsOpen(opener.lastFd)) << "the claim was let go before Close";
    // One descriptor for the sg node and one for the claimed block node.
    EXPECT_EQ(OpenDescriptors(), before + 2);
    io.Close(handle);
    EXPECT_FALSE(IsOpen(opener.lastFd));
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(BlockClaimTest, EachHandleClosesItsOwnClaim) {
    SgIoDeviceIo io(ioctl, tree, opener);
    const DeviceHandle first = io.Open(Path("sg3").c_str(), ShareMode::Exclusive);
    const int firstClaim = opener.lastFd;
    const DeviceHandle second = io.Open(Path("sg4").c_str(), ShareMode::Exclusive);
    const int secondClaim = opener.lastFd;
    ASSERT_NE(first, kInvalidDeviceHandle);
    ASSERT_NE(second, kInvalidDeviceHandle);
    // Closing the first handle must release sdc alone; the claim on sdd belongs to the second
    // handle and lasts until that one is closed.
    io.Close(first);
    EXPECT_FALSE(IsOpen(firstClaim));
    EXPECT_TRUE(IsOpen(secondClaim));
    io.Close(second);
    EXPECT_FALSE(IsOpen(secondClaim));
}

TEST_F(BlockClaimTest, AHoldClaimsTheBlockDeviceOnceForAllItsCommands) {
    SgIoDeviceIo io(ioctl, tree, opener);
    ASSERT_TRUE(io.Hold(Path("sg3").c_str()).held);
    const int claim = opener.lastFd;
    EXPECT_EQ(opener.paths, std::vector<std::string>{(root / "dev" / "sdc").string()});
    // Each open within the hold works under the claim Hold made, and each Close must leave that
    // claim in place; only Release ends it.
    for (int command = 0; command < 65; ++command) {
        const DeviceHandle handle = io.Open(Path("sg3").c_str(), ShareMode::Exclusive);
        ASSERT_NE(handle, kInvalidDeviceHandle);
        io.Close(handle);
        EXPECT_TRUE(IsOpen(claim)) << "the claim was let go with a command";
    }
    EXPECT_EQ(opener.paths.size(), 1u) << "a command claimed the disk again";
    io.Release(Path("sg3").c_str());
    EXPECT_FALSE(IsOpen(claim));
}

TEST_F(BlockClaimTest, ABusyDiskIsNotHeld) {
    opener.error = EBUSY;
    SgIoDeviceIo io(ioctl, tree, opener);
    const int before = OpenDescriptors();
    EXPECT_FALSE(io.Hold(Path("sg3").c_str()).held);
    // A failed Hold must also give back whatever it had opened before the claim was refused.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(BlockClaimTest, SharedOpensLeaveTheBlockNodeAlone) {
    SgIoDeviceIo io(ioctl, tree, opener);
    // The partition is listed as mounted, which would matter to an exclusive open whose claim
    // fails; a shared open doesn't even ask the opener.
    AddMount("30 25 8:33 / /media/disk rw - ext4 /dev/sdc1 rw\n");
    const DeviceHandle handle = io.Open(Path("sg3").c_str(), ShareMode::ReadWrite);
    EXPECT_NE(handle, kInvalidDeviceHandle) << "a mounted disk can still be read from";
    EXPECT_TRUE(opener.paths.empty());
    io.Close(handle);
}

TEST_F(BlockClaimTest, GenericNodeWithoutBlockDeviceOpens) {
    // Without this directory there is no disk to claim, so the exclusive open goes ahead on the
    // generic node alone.
    fs::remove_all(sys("class/scsi_generic/sg3/device/block"));
    SgIoDeviceIo io(ioctl, tree, opener);
    const DeviceHandle handle = io.Open(Path("sg3").c_str(), ShareMode::Exclusive);
    EXPECT_NE(handle, kInvalidDeviceHandle);
    EXPECT_TRUE(opener.paths.empty());
    io.Close(handle);
}

TEST_F(BlockClaimTest, BusyDiskFailsTheOpenAndSaysSo) {
    opener.error = EBUSY;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    OpenFailureReport report(out);
    SgIoDeviceIo io(ioctl, tree, opener);
    io.ReportOpenFailures(&report);
    // Taken after tmpfile, so that the report's own stream is in both counts.
    const int before = OpenDescriptors();
    EXPECT_EQ(io.Open(Path("sg3").c_str(), ShareMode::Exclusive), kInvalidDeviceHandle);
    EXPECT_EQ(OpenDescriptors(), before) << "the sg node was left open";
    // The stream was just written to; it has to be repositioned before it may be read, and the
    // report is at its start.
    std::rewind(out);
    char line[256] = {};
    EXPECT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_NE(std::string(line).find("busy"), std::string::npos) << line;
    (void)std::fclose(out);
}

// The block device found for a path is kept from one exclusive open to the next until
// something says the device may have changed; here its disk moves from sdc to sdd between
// the two opens.
struct KeptLookupCase {
    const char* name;
    bool deviceEvent;          // the kernel reports a device change
    bool failedOpen;           // an open of the path fails (the node was gone for a moment)
    bool blockNodeGone;        // the claim finds the block node found earlier gone
    const char* secondClaims;  // the block nodes the second open tries, in order
};

class KeptLookupTest : public BlockClaimTest,
                       public ::testing::WithParamInterface<KeptLookupCase> {};

TEST_P(KeptLookupTest, LooksAgainOnlyWhenTheDeviceMayHaveChanged) {
    const KeptLookupCase& c = GetParam();
    auto owned = std::make_unique<FakeChanges>();
    // The device object takes ownership below, but the fake itself doesn't move, so this reference
    // stays usable for as long as io lives.
    FakeChanges& changes = *owned;
    SgIoDeviceIo io(ioctl, tree, opener, std::move(owned));
    const std::string path = Path("sg3");
    // The first open makes the lookup and claims sdc; closing it drops the claim but not the
    // lookup.
    io.Close(io.Open(path.c_str(), ShareMode::Exclusive));
    ASSERT_EQ(opener.paths, std::vector<std::string>{tree.dev + "/sdc"});

    MoveDisk("sg3", "sdd");
    // Set only after the first open, which might otherwise have used up the report.
    changes.changed = c.deviceEvent;
    if (c.failedOpen) {
        // With the node renamed away the open fails. It is a shared open, so it involves no claim,
        // and the node is back before the second exclusive open.
        fs::rename(root / "dev" / "sg3", root / "dev" / "sg3.away");
        EXPECT_EQ(io.Open(path.c_str(), ShareMode::ReadWrite), kInvalidDeviceHandle);
        fs::rename(root / "dev" / "sg3.away", root / "dev" / "sg3");
    }
    if (c.blockNodeGone) {
        // Only sdc's node is missing: the second open tries the kept sdc, gets ENOENT, looks again
        // and claims sdd, which gives "sdc sdd".
        opener.gone = tree.dev + "/sdc";
    }
    // Drops the first open's claim from the record, so that only the second open's attempts are
    // compared.
    opener.paths.clear();
    const DeviceHandle handle = io.Open(path.c_str(), ShareMode::Exclusive);
    EXPECT_NE(handle, kInvalidDeviceHandle);
    std::string tried;
    for (const std::string& claimed : opener.paths) {
        tried += (tried.empty() ? "" : " ") + fs::path(claimed).filename().string();
    }
    EXPECT_EQ(tried, c.secondClaims);
    EXPECT_TRUE(IsOpen(opener.lastFd)) << "the second open holds no claim";
    io.Close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    BlockClaim, KeptLookupTest,
    ::testing::Values(KeptLookupCase{"NothingSaidKeepsTheLookup", false, false, false, "sdc"},
                      KeptLookupCase{"DeviceEventLooksAgain", true, false, false, "sdd"},
                      KeptLookupCase{"FailedOpenLooksAgain", false, true, false, "sdd"},
                      KeptLookupCase{"BlockNodeGoneLooksAgain", false, false, true, "sdc sdd"}),
    CaseName());

// The block node cannot be opened: the checks that need no access decide.
struct FallbackCase {
    const char* name;
    int error;
    const char* mount;   // a mountinfo line added to the table, or null
    const char* holder;  // a holder added below sys/class/block, or null
    bool opens;
};

class BlockClaimFallbackTest : public BlockClaimTest,
                               public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(BlockClaimFallbackTest, RefusesADiskInUse) {
    const FallbackCase& c = GetParam();
    // Every claim attempt fails with this error, so the mount table and the holders directories
    // alone decide whether the open goes through.
    opener.error = c.error;
    if (c.mount != nullptr) {
        std::string line = c.mount;
        const std::string dev = "DEV/";
        // The temporary directory is known only at run time, so a row writes DEV/ for it:
        // "DEV/sdc" becomes the path of sdc in this test's tree. A lower-case /dev/ in a row stays
        // as it is.
        if (const auto at = line.find(dev); at != std::string::npos) {
            line.replace(at, dev.size(), tree.dev + "/");
        }
        AddMount(line + "\n");
    }
    if (c.holder != nullptr) {
        // An entry in a holders directory marks the disk or partition as in use, such as by dm-0
        // on sdc.
        fs::create_directories(sys(std::string("class/block/") + c.holder));
    }
    SgIoDeviceIo io(ioctl, tree, opener);
    const int before = OpenDescriptors();
    const DeviceHandle handle = io.Open(Path("sg3").c_str(), ShareMode::Exclusive);
    EXPECT_EQ(handle != kInvalidDeviceHandle, c.opens);
    // One attempt in every row, ENOENT included: unlike with a kept lookup, a missing node found
    // by a fresh one isn't tried again.
    EXPECT_EQ(opener.paths.size(), 1u);
    // Runs for refused rows too, so closing the invalid handle must change nothing.
    io.Close(handle);
    EXPECT_EQ(OpenDescriptors(), before);
}

// The mount rows tell the ways of matching apart. 8:320 must not be taken for 8:32, of which it is
// only a longer spelling. The /dev/disk row can match by its number 8:33 alone, the btrfs row with
// 0:45 by its source sdc1 alone. A disk counts as in use when only its partition is mounted or
// held.
INSTANTIATE_TEST_SUITE_P(
    BlockClaim, BlockClaimFallbackTest,
    ::testing::Values(
        FallbackCase{"NoAccessNothingInUse", EACCES, nullptr, nullptr, true},
        FallbackCase{"NotPermittedNothingInUse", EPERM, nullptr, nullptr, true},
        FallbackCase{"NoNodeNothingInUse", ENOENT, nullptr, nullptr, true},
        FallbackCase{"NoAccessOtherDisksMounted", EACCES, "31 25 8:320 / /mnt rw - ext4 DEV/sdu rw",
                     nullptr, true},
        FallbackCase{"NoAccessDiskMounted", EACCES, "31 25 8:32 / /mnt rw - vfat DEV/sdc rw",
                     nullptr, false},
        FallbackCase{"NoAccessPartitionMounted", EACCES,
                     "31 25 8:33 / /media/a\\040b rw,nosuid shared:5 - ext4 /dev/disk rw", nullptr,
                     false},
        FallbackCase{"NoAccessPartitionMountedAnonymously", EPERM,
                     "31 25 0:45 / /mnt rw - btrfs DEV/sdc1 rw", nullptr, false},
        FallbackCase{"NoAccessDiskHeld", EACCES, nullptr, "sdc/holders/dm-0", false},
        FallbackCase{"NoAccessPartitionHeld", EACCES, nullptr, "sdc/sdc1/holders/md0", false},
        FallbackCase{"NoNodeDiskMounted", ENOENT, "31 25 8:32 / /mnt rw - vfat DEV/sdc rw", nullptr,
                     false}),
    CaseName());

}  // namespace
