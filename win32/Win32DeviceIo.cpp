/*
 * Passes the core's SCSI requests to the storage driver through a replaceable table of Win32
 * calls. Open yields the handle that PassThrough and Close then take, converted between the core's
 * handle type and HANDLE at this boundary. The request block is not translated, so the build stops
 * if its layout differs from the driver's.
 */
#include "win32/Win32DeviceIo.h"

// winioctl.h first: ntddscsi.h builds its request codes with its macros.
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>

// The core builds the request as a PassThroughDirect and the port hands it to the driver as
// it stands, so both structures must agree byte for byte.
#define FW_SAME_FIELD(field)                                                               \
    static_assert(                                                                         \
        offsetof(PassThroughDirect, field) == offsetof(SCSI_PASS_THROUGH_DIRECT, field) && \
            sizeof(PassThroughDirect::field) == sizeof(SCSI_PASS_THROUGH_DIRECT::field),   \
        "PassThroughDirect::" #field " differs from the driver's structure")
FW_SAME_FIELD(Length);
FW_SAME_FIELD(ScsiStatus);
FW_SAME_FIELD(PathId);
FW_SAME_FIELD(TargetId);
FW_SAME_FIELD(Lun);
FW_SAME_FIELD(CdbLength);
FW_SAME_FIELD(SenseInfoLength);
FW_SAME_FIELD(DataIn);
FW_SAME_FIELD(DataTransferLength);
FW_SAME_FIELD(TimeOutValue);
FW_SAME_FIELD(DataBuffer);
FW_SAME_FIELD(SenseInfoOffset);
FW_SAME_FIELD(Cdb);
#undef FW_SAME_FIELD
// The field checks leave out padding at the end and the alignment of the whole block; these two
// cover them.
static_assert(sizeof(PassThroughDirect) == sizeof(SCSI_PASS_THROUGH_DIRECT));
static_assert(alignof(PassThroughDirect) == alignof(SCSI_PASS_THROUGH_DIRECT));
static_assert(kScsiIoctlDataIn == SCSI_IOCTL_DATA_IN && kScsiIoctlDataOut == SCSI_IOCTL_DATA_OUT);

namespace {

constexpr DWORD kRequestSize = sizeof(SCSI_PASS_THROUGH_DIRECT);

HANDLE ToHandle(DeviceHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

DeviceIoCalls SystemDeviceIoCalls() {
    return {&::CreateFileA, &::DeviceIoControl, &::CloseHandle, &::Sleep};
}

DeviceHandle Win32DeviceIo::Open(const char* path, ShareMode share) {
    if (path == nullptr) {
        return kInvalidDeviceHandle;
    }
    // A share mode of 0 makes the open fail while another handle to the device is open, and
    // refuses later opens until this one is closed.
    const DWORD shareMode = share == ShareMode::ReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    const HANDLE handle = calls_.createFile(path, GENERIC_READ | GENERIC_WRITE, shareMode, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
    return handle == INVALID_HANDLE_VALUE ? kInvalidDeviceHandle
                                          : reinterpret_cast<DeviceHandle>(handle);
}

bool Win32DeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    DWORD returned = 0;
    // One block serves as input and output, so the driver's status and returned lengths land in
    // `request` itself. True means only that the driver carried out the call: the device's own
    // verdict is in ScsiStatus. Without an OVERLAPPED the call blocks until the request ends, and
    // `returned` must then be supplied.
    return calls_.deviceIoControl(ToHandle(handle), IOCTL_SCSI_PASS_THROUGH_DIRECT, &request,
                                  kRequestSize, &request, kRequestSize, &returned,
                                  nullptr) != FALSE;
}

void Win32DeviceIo::Close(DeviceHandle handle) {
    calls_.closeHandle(ToHandle(handle));
}

void Win32DeviceIo::Sleep(std::uint32_t milliseconds) {
    calls_.sleep(milliseconds);
}
