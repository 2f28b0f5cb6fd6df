// What the udev rule gives the user at the seat. Its uaccess tag makes the seat manager add an
// access-list entry for that user, reading and writing, to the enclosure's sg node; the block
// node stays root's. No seat manager runs in the guest, so the scenario adds the same entry
// itself and looks through the eyes of a user without any privilege.
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/vm/scenarios/BareSgIo.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/SysfsDisks.h"

namespace {

constexpr uid_t kSeatUser = 1000;
constexpr const char* kUdevadmFailed = "(udevadm failed)";
constexpr const char* kUaccessTag = ":uaccess:";
constexpr std::uint32_t kSectorBytes = 512;
constexpr std::uint32_t kMarkedSector = 7;
constexpr char kMark[] = "sector of the enclosure's disk, written as root ";

// The POSIX access list as the kernel stores it in "system.posix_acl_access".
constexpr char kAclAttribute[] = "system.posix_acl_access";
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint32_t kAclNoId = 0xFFFFFFFF;
enum AclTag : std::uint16_t {
    kUserObj = 0x01,
    kUser = 0x02,
    kGroupObj = 0x04,
    kMask = 0x10,
    kOther = 0x20
};
constexpr std::uint16_t kReadWrite = 6;

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
struct SeatAcl {
    std::uint32_t version = kAclVersion;
    std::array<AclEntry, 5> entries{{{kUserObj, kReadWrite, kAclNoId},
                                     {kUser, kReadWrite, kSeatUser},
                                     {kGroupObj, 0, kAclNoId},
                                     {kMask, kReadWrite, kAclNoId},
                                     {kOther, 0, kAclNoId}}};
};

// What the user sees, reported from the child process that runs as that user.
struct SeatUserView {
    bool dropped = false;    // the child runs as the user, with no groups
    int blockOpenError = 0;  // errno of a read-only open of the block node, 0 when it opened
    bool readOnlyOpened = false;
    int readOnlyVendorError = 0;  // errno of a vendor command through a read-only open
    bool readWriteOpened = false;
    bool vendorGood = false;     // the bridge information through the read-write open
    bool sectorRead = false;     // READ(10) of the marked sector
    bool sectorMatches = false;  // it holds what root wrote
};

std::vector<std::uint8_t> MarkedSector() {
    std::vector<std::uint8_t> sector(kSectorBytes);
    for (std::size_t i = 0; i < sector.size(); ++i) {
        sector[i] = static_cast<std::uint8_t>(kMark[i % (sizeof kMark - 1)]);
    }
    return sector;
}

bool WriteThroughBlockNode(const std::string& blockNode, const std::vector<std::uint8_t>& sector) {
    UniqueFd block(::open(blockNode.c_str(), O_RDWR | O_CLOEXEC));
    return block &&
           ::pwrite(block.get(), sector.data(), sector.size(),
                    static_cast<off_t>(kMarkedSector) * kSectorBytes) ==
               static_cast<ssize_t>(sector.size()) &&
           ::fsync(block.get()) == 0;
}

SeatUserView LookAsSeatUser(const ScsiDiskInfo& disk, const std::vector<std::uint8_t>& expected) {
    SeatUserView view;
    view.dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kSeatUser) == 0 &&
                   ::setuid(kSeatUser) == 0 && ::geteuid() == kSeatUser;
    if (!view.dropped) {
        return view;
    }
    const int block = ::open(disk.blockNode.c_str(), O_RDONLY | O_CLOEXEC);
    view.blockOpenError = block < 0 ? errno : 0;
    if (block >= 0) {
        ::close(block);
    }
    const auto bridgeInfo = [] {
        return SgRequest{
            {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, std::vector<std::uint8_t>(16)};
    };
    BareSgIo readOnly;
    view.readOnlyOpened = readOnly.OpenReadOnly(disk.sgNode);
    if (view.readOnlyOpened) {
        SgRequest info = bridgeInfo();
        view.readOnlyVendorError = readOnly.Send(info).error;
    }
    BareSgIo readWrite;
    view.readWriteOpened = readWrite.Open(disk.sgNode);
    if (view.readWriteOpened) {
        SgRequest info = bridgeInfo();
        view.vendorGood = readWrite.Send(info).Good();
        SgRequest read{{0x28, 0, 0, 0, 0, static_cast<std::uint8_t>(kMarkedSector), 0, 0, 1, 0},
                       true,
                       std::vector<std::uint8_t>(kSectorBytes)};
        view.sectorRead = readWrite.Send(read).Good();
        view.sectorMatches = view.sectorRead && read.data == expected;
    }
    return view;
}

// Runs LookAsSeatUser in a child process, which alone gives up root.
bool LookInChild(const ScsiDiskInfo& disk, const std::vector<std::uint8_t>& expected,
                 SeatUserView& view) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const SeatUserView seen = LookAsSeatUser(disk, expected);
        const bool written = ::write(writeEnd.get(), &seen, sizeof seen) == sizeof seen;
        ::_exit(written ? 0 : 1);  // nothing of the parent's is taken down here
    }
    writeEnd.Reset();
    const bool read = ::read(readEnd.get(), &view, sizeof view) == sizeof view;
    int status = 0;
    return ::waitpid(child, &status, 0) == child && read && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The tags the udev rules in /etc/udev/rules.d give the device at `syspath` on its "add"
// event, as "udevadm test" works them out (":uaccess:"); kUdevadmFailed when it cannot run.
std::string UdevTags(const std::string& syspath) {
    const std::string command = "udevadm test --action=add " + syspath + " 2>/dev/null";
    std::FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        return kUdevadmFailed;
    }
    std::string tags;
    bool listed = false;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), output) != nullptr) {
        const std::string text(line.data());
        listed = listed || text.starts_with("DEVPATH=");
        if (text.starts_with("TAGS=")) {
            tags = text.substr(5, text.find_last_not_of('\n') - 4);
        }
    }
    const int status = ::pclose(output);
    return listed && status == 0 ? tags : kUdevadmFailed;
}

std::string NodeName(const std::string& node) {
    return node.substr(node.find_last_of('/') + 1);
}

std::string Why(int error) {
    return error == 0 ? "allowed" : std::strerror(error);
}

}  // namespace

void SeatUserAccess(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    const ScsiDiskInfo disk = enclosure->Disk();
    const std::vector<std::uint8_t> sector = MarkedSector();
    if (!scenario.Check(WriteThroughBlockNode(disk.blockNode, sector),
                        "root writes a marked sector through " + disk.blockNode)) {
        return;
    }
    const SeatAcl acl;
    if (!scenario.Check(
            ::setxattr(disk.sgNode.c_str(), kAclAttribute, &acl, sizeof acl, 0) == 0,
            "the seat user's access entry on " + disk.sgNode + ": " + std::strerror(errno))) {
        return;
    }
    SeatUserView view;
    if (!scenario.Check(LookInChild(disk, sector, view) && view.dropped,
                        "a child process runs as user " + std::to_string(kSeatUser))) {
        return;
    }
    scenario.Check(view.blockOpenError == EACCES,
                   "the user opens the block node: " + Why(view.blockOpenError));
    scenario.Check(view.readOnlyOpened && view.readOnlyVendorError == EPERM,
                   "a vendor command through a read-only open of the sg node: " +
                       Why(view.readOnlyVendorError));
    scenario.Check(view.readWriteOpened && view.vendorGood,
                   "the bridge information through a read-write open of the sg node");
    scenario.Check(view.sectorRead && view.sectorMatches,
                   "the user reads the disk's sector through the sg node");
    scenario.Note("user " + std::to_string(kSeatUser) + " with the rule's access to " +
                  disk.sgNode + ": block node " + Why(view.blockOpenError) +
                  "; read-only sg open, vendor command " + Why(view.readOnlyVendorError) +
                  "; read-write sg open, vendor command " + (view.vendorGood ? "good" : "failed") +
                  ", READ(10) of sector " + std::to_string(kMarkedSector) + " " +
                  (view.sectorMatches ? "returned what root wrote" : "failed"));
}

void UdevRuleReach(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    const ScsiDiskInfo ours = enclosure->Disk();
    int others = 0;
    for (const ScsiDiskInfo& disk : ListScsiDisks()) {
        const bool enclosureDisk = disk.sgNode == ours.sgNode;
        others += enclosureDisk ? 0 : 1;
        const std::string sgTags = UdevTags("/sys/class/scsi_generic/" + NodeName(disk.sgNode));
        const std::string what = disk.sgNode + " (" + disk.usbDriver + ", vendor " +
                                 disk.usbVendor + ") tags \"" + sgTags + "\"";
        scenario.Note(what);
        const bool given = sgTags.find(kUaccessTag) != std::string::npos;
        scenario.Check(sgTags != kUdevadmFailed && given == enclosureDisk,
                       what + (enclosureDisk ? ": the enclosure's sg node is not given to the user"
                                             : ": another disk's sg node is given to the user"));
        if (!disk.blockNode.empty()) {
            const std::string blockTags = UdevTags("/sys/class/block/" + NodeName(disk.blockNode));
            scenario.Check(
                blockTags != kUdevadmFailed && blockTags.find(kUaccessTag) == std::string::npos,
                disk.blockNode + " tags \"" + blockTags + "\"");
        }
    }
    scenario.Check(others >= 2, "QEMU's usb-storage and uas disks beside the enclosure");
}
