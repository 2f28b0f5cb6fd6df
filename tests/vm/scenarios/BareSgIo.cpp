/*
 * Fills one sg_io_hdr_t per request, passes it to the kernel with SG_IO and copies the outcome
 * into an SgResult. One of the two open methods has to succeed before Send, and calling either
 * again replaces the descriptor held in fd_.
 */
#include "tests/vm/scenarios/BareSgIo.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr std::size_t kSenseCapacity = 32;

}  // namespace

std::string SgResult::Text() const {
    char text[96];
    std::snprintf(text, sizeof text, "ioctl=%d status=%02X host=%02X driver=%02X moved=%u",
                  ioctlOk ? 1 : 0, status, hostStatus, driverStatus, moved);
    return text;
}

bool BareSgIo::Open(const std::string& node, int extraFlags) {
    fd_.Reset(::open(node.c_str(), O_RDWR | O_CLOEXEC | extraFlags));
    return static_cast<bool>(fd_);
}

bool BareSgIo::OpenReadOnly(const std::string& node) {
    fd_.Reset(::open(node.c_str(), O_RDONLY | O_CLOEXEC));
    return static_cast<bool>(fd_);
}

SgResult BareSgIo::Send(SgRequest& request) {
    SgResult result;
    result.sense.assign(kSenseCapacity, 0);
    // The header only points into the vectors of request and result, so none of them may be
    // resized before the ioctl returns; data-in bytes land directly in request.data.
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = request.data.empty() ? SG_DXFER_NONE
                             : request.dataIn     ? SG_DXFER_FROM_DEV
                                                  : SG_DXFER_TO_DEV;
    header.cmd_len = static_cast<unsigned char>(request.cdb.size());
    header.cmdp = request.cdb.data();
    header.dxfer_len = static_cast<unsigned int>(request.data.size());
    header.dxferp = request.data.empty() ? nullptr : request.data.data();
    header.mx_sb_len = static_cast<unsigned char>(result.sense.size());
    header.sbp = result.sense.data();
    header.timeout = request.timeoutMs;
    result.ioctlOk = ::ioctl(fd_.get(), SG_IO, &header) == 0;
    // errno is read before any other call can overwrite it.
    result.error = result.ioctlOk ? 0 : errno;
    result.status = header.status;
    result.hostStatus = header.host_status;
    result.driverStatus = header.driver_status;
    // A 512-byte buffer with a residual of 476 gives moved = 36. A negative residual counts as 0
    // and a larger one is capped at the buffer size, so the unsigned subtraction cannot wrap.
    const int residual = header.resid < 0 ? 0 : header.resid;
    result.moved = static_cast<std::uint32_t>(request.data.size()) -
                   std::min(static_cast<std::uint32_t>(residual),
                            static_cast<std::uint32_t>(request.data.size()));
    result.sense.resize(header.sb_len_wr);
    return result;
}
