// The Linux device I/O port: pass-through requests carried out by the SG_IO ioctl on the
// disk's SCSI generic node (or its block node), named by the part of the interface path after
// the first '#'.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <map>
#include <utility>

#include "linux/scsi/BlockDeviceClaim.h"
#include "platform/DeviceIo.h"

class OpenFailureReport;

// Issues one SG_IO request on an open descriptor: the ioctl itself, or a fake in tests.
class SgIoctl {
public:
    virtual ~SgIoctl() = default;
    // Returns what ioctl(2) returns: 0 when the kernel carried the request, -1 otherwise.
    virtual int Issue(int fd, sg_io_hdr_t& header) = 0;
};

// The system's SG_IO ioctl.
SgIoctl& SystemSgIoctl();

// The device node an interface path names: the part after the first '#', or the whole path
// when it has none.
const char* DeviceNode(const char* interfacePath);

class SgIoDeviceIo : public DeviceIo {
public:
    explicit SgIoDeviceIo(SgIoctl& ioctl = SystemSgIoctl(), SystemTree tree = {},
                          NodeOpener& opener = SystemNodeOpener())
        : ioctl_(ioctl), tree_(std::move(tree)), opener_(opener) {}

    // Opens the node for reading and writing; every open is non-blocking, so a busy device
    // fails at once instead of holding the window. Exclusive opens add O_EXCL, which the sg
    // driver refuses while anyone else has the node open, and claim the disk's block device
    // until Close (ClaimBlockDevice): a disk that is mounted or held by another program
    // fails the open as busy.
    DeviceHandle Open(const char* path, ShareMode share) override;
    // False when the ioctl fails or the host adapter or driver reports an error (a timeout, a
    // lost device, a phase error); a CHECK CONDITION is a carried-out request whose
    // ScsiStatus says so.
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override;

    // Nodes that cannot be opened are reported there, with the reason.
    void ReportOpenFailures(OpenFailureReport* report) { report_ = report; }

private:
    // Claims the disk behind the open node `fd` for an exclusive open; false when it is busy.
    bool ClaimDisk(int fd, const char* node);
    void ReportFailure(const char* path, int error);

    SgIoctl& ioctl_;
    SystemTree tree_;
    NodeOpener& opener_;
    OpenFailureReport* report_ = nullptr;
    std::map<DeviceHandle, UniqueFd> claims_;  // the block devices exclusive opens hold
};
