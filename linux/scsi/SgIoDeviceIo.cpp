#include "linux/scsi/SgIoDeviceIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "linux/scsi/OpenFailureReport.h"
#include "linux/udev/InterfacePath.h"

namespace {

constexpr int kSgInterfaceId = 'S';
constexpr unsigned kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000000;

// The driver-status bit that only says sense data came with the status (usb-storage fetches
// them itself after a CHECK CONDITION); every other driver bit is an error.
constexpr unsigned kDriverSense = 0x08;

class SystemIoctl : public SgIoctl {
public:
    int Issue(int fd, sg_io_hdr_t& header) override { return ::ioctl(fd, SG_IO, &header); }
};

unsigned TimeoutMs(std::uint32_t seconds) {
    constexpr unsigned kMax = std::numeric_limits<unsigned>::max();
    return seconds > kMax / kMillisecondsPerSecond ? kMax : seconds * kMillisecondsPerSecond;
}

// Fills the SG_IO header from the request. False for a request no device could be sent.
bool ToHeader(PassThroughDirect& request, sg_io_hdr_t& header) {
    if (request.CdbLength == 0 || request.CdbLength > kMaxCdbLength ||
        (request.DataIn != kScsiIoctlDataIn && request.DataIn != kScsiIoctlDataOut)) {
        return false;
    }
    const bool data = request.DataBuffer != nullptr && request.DataTransferLength != 0;
    header = {};
    header.interface_id = kSgInterfaceId;
    header.dxfer_direction = !data                                ? SG_DXFER_NONE
                             : request.DataIn == kScsiIoctlDataIn ? SG_DXFER_FROM_DEV
                                                                  : SG_DXFER_TO_DEV;
    header.cmd_len = request.CdbLength;
    header.cmdp = request.Cdb;
    header.dxferp = data ? request.DataBuffer : nullptr;
    header.dxfer_len = data ? request.DataTransferLength : 0;
    header.timeout = TimeoutMs(request.TimeOutValue);
    // No sense data are asked for: the commands that want them send REQUEST SENSE.
    header.mx_sb_len = 0;
    header.sbp = nullptr;
    return true;
}

bool TransportError(const sg_io_hdr_t& header) {
    return header.host_status != 0 || (header.driver_status & ~kDriverSense) != 0;
}

// The count moved: requested minus the residual, within 0..requested.
std::uint32_t Moved(std::uint32_t requested, int resid) {
    const long long moved = static_cast<long long>(requested) - resid;
    return static_cast<std::uint32_t>(std::clamp<long long>(moved, 0, requested));
}

}  // namespace

SgIoctl& SystemSgIoctl() {
    static SystemIoctl ioctl;
    return ioctl;
}

DeviceHandle SgIoDeviceIo::Open(const char* path, ShareMode share) {
    if (path == nullptr) {
        return kInvalidDeviceHandle;
    }
    if (const auto held = holds_.find(path); held != holds_.end()) {
        return OpenHeld(path, held->second);
    }
    return OpenNode(path, share, true);
}

DeviceHandle SgIoDeviceIo::OpenHeld(const char* path, const HeldNode& held) {
    // The hold has claimed the disk and keeps other instances out with its flock: the command
    // opens the node itself, and only the node the hold opened.
    UniqueFd fd(::open(DeviceNode(path), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        ReportFailure(path, errno);
        return kInvalidDeviceHandle;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != held.device ||
        opened.st_ino != held.inode) {
        ReportFailure(path, ENODEV);
        return kInvalidDeviceHandle;
    }
    return fd.Release();
}

DeviceHandle SgIoDeviceIo::OpenNode(const char* path, ShareMode share, bool report) {
    int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
    if (share == ShareMode::Exclusive) {
        flags |= O_EXCL;
    }
    const char* node = DeviceNode(path);
    UniqueFd fd(::open(node, flags));
    if (!fd) {
        const int error = errno;
        blockDevices_.erase(path);
        if (report) {
            ReportFailure(path, error);
        }
        return kInvalidDeviceHandle;
    }
    const int lock = share == ShareMode::Exclusive ? LOCK_EX : LOCK_SH;
    const bool busy = (::flock(fd.get(), lock | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
                      (share == ShareMode::Exclusive && !ClaimDisk(fd.get(), path, node));
    if (busy) {
        if (report) {
            ReportFailure(path, EBUSY);
        }
        return kInvalidDeviceHandle;
    }
    return fd.Release();
}

DeviceHoldResult SgIoDeviceIo::Hold(const char* path) {
    if (path == nullptr || holds_.contains(path)) {
        return {};
    }
    // First as an exclusive open of a data-out command: refused while another program has the
    // node open, another instance holds it, or the disk is mounted or in use; the disk's
    // claim is kept for the hold.
    UniqueFd exclusive(static_cast<int>(OpenNode(path, ShareMode::Exclusive, false)));
    if (!exclusive) {
        return {};
    }
    HeldNode held;
    if (auto claim = claims_.extract(exclusive.get())) {
        held.claim = std::move(claim.mapped());
    }
    struct stat node {};
    if (::fstat(exclusive.get(), &node) != 0) {
        return {};
    }
    if (S_ISBLK(node.st_mode)) {
        // A block node's exclusive open is its claim, and lets the commands' opens beside it.
        held.fd = std::move(exclusive);
    } else {
        // The sg driver refuses every open while one is exclusive, the commands' own too: the
        // hold keeps a shared open of the same node with the exclusive flock instead.
        exclusive.Reset();
        held.fd = UniqueFd(::open(DeviceNode(path), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        struct stat reopened {};
        if (!held.fd || ::flock(held.fd.get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstat(held.fd.get(), &reopened) != 0 || reopened.st_dev != node.st_dev ||
            reopened.st_ino != node.st_ino) {
            return {};
        }
    }
    held.device = node.st_dev;
    held.inode = node.st_ino;
    holds_.emplace(path, std::move(held));
    return {true, {}};
}

void SgIoDeviceIo::Release(const char* path) {
    if (path != nullptr) {
        holds_.erase(path);
    }
}

const std::string& SgIoDeviceIo::BlockDeviceOf(const std::string& path, const char* node,
                                               bool& fresh) {
    if (changes_->SinceLastLook()) {
        blockDevices_.clear();
    }
    fresh = false;
    auto found = blockDevices_.find(path);
    if (found == blockDevices_.end()) {
        const char* slash = std::strrchr(node, '/');
        found =
            blockDevices_
                .emplace(path, BlockDeviceOfGenericNode(slash != nullptr ? slash + 1 : node, tree_))
                .first;
        fresh = true;
    }
    return found->second;
}

bool SgIoDeviceIo::ClaimDisk(int fd, const std::string& path, const char* node) {
    // A block node's own O_EXCL open has claimed the disk already.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISBLK(status.st_mode)) {
        return true;
    }
    bool fresh = false;
    BlockClaim claim = ClaimBlockDevice(BlockDeviceOf(path, node, fresh), tree_, opener_);
    if (!fresh && NodeMayHaveChanged(claim.error)) {
        // The block node found earlier is gone: look again, as for a path never seen.
        blockDevices_.erase(path);
        claim = ClaimBlockDevice(BlockDeviceOf(path, node, fresh), tree_, opener_);
    }
    if (claim.busy) {
        return false;
    }
    if (claim.fd) {
        claims_.insert_or_assign(fd, std::move(claim.fd));
    }
    return true;
}

void SgIoDeviceIo::ReportFailure(const char* path, int error) {
    if (report_ != nullptr) {
        report_->OpenFailed(path, error);
    }
}

bool SgIoDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    sg_io_hdr_t header{};
    if (handle < 0 || handle > std::numeric_limits<int>::max() || !ToHeader(request, header)) {
        return false;
    }
    // Kept apart from the header, which the ioctl hands back.
    const std::uint32_t requested = header.dxfer_len;
    auto* const dataIn = header.dxfer_direction == SG_DXFER_FROM_DEV
                             ? static_cast<std::uint8_t*>(header.dxferp)
                             : nullptr;
    const bool carriedOut = ioctl_.Issue(static_cast<int>(handle), header) == 0;
    if (carriedOut) {
        request.ScsiStatus = header.status;
    }
    // After a failed request nothing that arrived can be relied on.
    const bool ok = carriedOut && !TransportError(header);
    const std::uint32_t moved = ok ? Moved(requested, header.resid) : 0;
    request.DataTransferLength = moved;
    if (dataIn != nullptr) {
        // Bytes the device did not deliver read as zero, whatever the kernel left there.
        std::memset(dataIn + moved, 0, requested - moved);
    }
    return ok;
}

void SgIoDeviceIo::Close(DeviceHandle handle) {
    if (handle >= 0) {
        claims_.erase(handle);
        ::close(static_cast<int>(handle));
    }
}

void SgIoDeviceIo::Sleep(std::uint32_t milliseconds) {
    timespec remaining{
        static_cast<std::time_t>(milliseconds / kMillisecondsPerSecond),
        static_cast<long>(milliseconds % kMillisecondsPerSecond) * kNanosecondsPerMillisecond};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}
