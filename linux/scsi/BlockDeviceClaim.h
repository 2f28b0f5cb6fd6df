// The disk behind a SCSI generic node, claimed for a data-out request. The sg driver's O_EXCL
// only keeps other opens of the sg node out; a mounted file system, a device-mapper or RAID
// volume, or a program with the block node open O_EXCL holds the block device instead, and
// is refused only by an exclusive claim of that block device.
#pragma once

#include <string>

#include "linux/scsi/UniqueFd.h"

// Where the claim looks; tests point it at a fake tree.
struct SystemTree {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string mountInfo = "/proc/self/mountinfo";
};

// Opens a node: open(2), or a fake in tests (a permission failure cannot be had as root).
class NodeOpener {
public:
    virtual ~NodeOpener() = default;
    // Returns what open(2) returns and leaves errno as it does.
    virtual int Open(const std::string& path, int flags) = 0;
};

// The system's open(2).
NodeOpener& SystemNodeOpener();

struct BlockClaim {
    bool busy = false;  // another program, a mount or a volume uses the disk
    UniqueFd fd;        // the block node, held O_EXCL; empty when it could not be opened
    int error = 0;      // why the block node could not be opened (an errno value)
};

// The block device name of the SCSI device whose generic node is `sgName` (such as "sdb"),
// empty when it has none.
std::string BlockDeviceOfGenericNode(const std::string& sgName, const SystemTree& tree);

// Whether the disk `blockName` or one of its partitions is mounted or has holders: the checks
// that need no access to the block node.
bool BlockDeviceInUse(const std::string& blockName, const SystemTree& tree);

// Claims the block device `blockName` (found with BlockDeviceOfGenericNode): opens it
// O_RDONLY | O_EXCL, which the kernel refuses with EBUSY while anyone holds the disk or one
// of its partitions. When the node cannot be opened for another reason (no access, as for a
// user the udev rule grants only the sg node), the disk counts as busy when BlockDeviceInUse
// says so. An empty name (a generic node without a block device) has nothing to claim.
BlockClaim ClaimBlockDevice(const std::string& blockName, const SystemTree& tree,
                            NodeOpener& opener);

// Whether an open of a block node that failed with `error` says the node may no longer be
// the device it was found to be (it is gone, or another device took its name).
bool NodeMayHaveChanged(int error);
