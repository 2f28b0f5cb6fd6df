// The Linux device I/O port: pass-through requests carried out by the SG_IO ioctl on the
// disk's SCSI generic node (or its block node), named by the part of the interface path after
// the first '#'.
#pragma once

#include <scsi/sg.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "linux/scsi/BlockDeviceClaim.h"
#include "linux/scsi/DeviceChanges.h"
#include "platform/DeviceHold.h"
#include "platform/DeviceIo.h"

class OpenFailureReport;

// Issues one SG_IO request on an open descriptor: the ioctl itself, or a fake in tests.
class SgIoctl {
public:
    virtual ~SgIoctl() = default;
    // Returns what ioctl(2) returns: 0 when the kernel carried the request, -1 otherwise.
    // Called once per request: an SG_IO a signal interrupted (EINTR) may have sent its
    // command already, so it is a failed request and is never issued again.
    virtual int Issue(int fd, sg_io_hdr_t& header) = 0;
};

// The system's SG_IO ioctl.
SgIoctl& SystemSgIoctl();

class SgIoDeviceIo : public DeviceIo, public DeviceHolder {
public:
    explicit SgIoDeviceIo(
        SgIoctl& ioctl = SystemSgIoctl(), SystemTree tree = {},
        NodeOpener& opener = SystemNodeOpener(),
        std::unique_ptr<DeviceChanges> changes = std::make_unique<KernelDeviceEvents>())
        : ioctl_(ioctl), tree_(std::move(tree)), opener_(opener), changes_(std::move(changes)) {}

    // Opens the node for reading and writing; every open is non-blocking, so a busy device
    // fails at once instead of holding the window. Exclusive opens add O_EXCL, which the sg
    // driver refuses while anyone else has the node open, and claim the disk's block device
    // until Close (ClaimBlockDevice): a disk that is mounted or held by another program
    // fails the open as busy. Which block device an sg node has is looked up in sysfs once
    // per path and kept until a device event, a failed open of the path, or an open of the
    // block node that finds it gone says it may have changed. Every open also takes a flock on
    // the node, shared or exclusive as the open is, and fails as busy where another instance
    // of the tool holds the device. While this port holds `path` (Hold), each open of it opens
    // the node shared, without a flock or a claim of its own (the hold has them), and fails as
    // gone when the node is no longer the one the hold opened.
    DeviceHandle Open(const char* path, ShareMode share) override;
    // False when the ioctl fails or the host adapter or driver reports an error (a timeout, a
    // lost device, a phase error); a CHECK CONDITION is a carried-out request whose
    // ScsiStatus says so.
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override;

    // Holds the device for an update until Release: the node is first opened as for a data-out
    // command (O_EXCL, so refused while another program has it open; its disk claimed; an
    // exclusive flock), then the claim of the block device is kept for the whole hold, with
    // an open of the node that keeps the exclusive flock (on an sg node a shared one: the sg
    // driver would refuse the update's own opens beside an exclusive one). No program can
    // then mount the disk or open it exclusively, and no instance of this tool, of whatever
    // account, can open the node, until the hold ends. A hold that fails is not reported as a
    // failed open.
    DeviceHoldResult Hold(const char* path) override;
    void Release(const char* path) override;

    // Nodes that cannot be opened are reported there, with the reason.
    void ReportOpenFailures(OpenFailureReport* report) { report_ = report; }

private:
    struct HeldNode {
        UniqueFd fd;     // the node, with the exclusive flock
        UniqueFd claim;  // the block device, claimed for the hold; empty for a block node
        dev_t device = 0;
        ino_t inode = 0;
    };
    // A command's open of a held node.
    DeviceHandle OpenHeld(const char* path, const HeldNode& held);
    // Open without a hold; failures go to the report when `report` is set.
    DeviceHandle OpenNode(const char* path, ShareMode share, bool report);
    // Claims the disk behind the open node `fd` for an exclusive open; false when it is busy.
    bool ClaimDisk(int fd, const std::string& path, const char* node);
    // The block device name of the sg node `node`, as found for `path`; `fresh` says
    // whether it was looked up now.
    const std::string& BlockDeviceOf(const std::string& path, const char* node, bool& fresh);
    void ReportFailure(const char* path, int error);

    SgIoctl& ioctl_;
    SystemTree tree_;
    NodeOpener& opener_;
    std::unique_ptr<DeviceChanges> changes_;
    OpenFailureReport* report_ = nullptr;
    std::map<DeviceHandle, UniqueFd> claims_;  // the block devices exclusive opens hold
    std::map<std::string, HeldNode> holds_;    // the held paths
    // The block device name of each path's sg node, empty for one that has none.
    std::map<std::string, std::string> blockDevices_;
};
