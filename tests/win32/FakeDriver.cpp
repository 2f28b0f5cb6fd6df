/*
 * Plays the system calls under the device port: the static functions in Calls() reach the live
 * object through current_, which the constructor sets and the destructor clears. A FakeDriver must
 * therefore exist while the table is in use, and just one at a time. Opens and requests are
 * recorded first and then answered from the fields a test has set.
 */
#include "FakeDriver.h"

#include <algorithm>
#include <cstring>

FakeDriver* FakeDriver::current_ = nullptr;

FakeDriver::FakeDriver() {
    current_ = this;
}
FakeDriver::~FakeDriver() {
    current_ = nullptr;
}

DeviceIoCalls FakeDriver::Calls() {
    return {&FakeDriver::CreateFile, &FakeDriver::IoControl, &FakeDriver::Close,
            &FakeDriver::Sleep};
}

HANDLE WINAPI FakeDriver::CreateFile(LPCSTR path, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                     DWORD flags, HANDLE templateFile) {
    FakeDriver& self = *current_;
    self.opens.push_back(
        {path, access, share, disposition, flags, attributes != nullptr, templateFile != nullptr});
    // The open is already recorded here, so a refused attempt still counts in opens.
    if (self.refuseOpen) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    // Handles differ per open (0x104, then 0x108), which lets a test match a close to its request.
    self.nextHandle_ += 4;
    return reinterpret_cast<HANDLE>(self.nextHandle_);
}

BOOL WINAPI FakeDriver::IoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputSize,
                                  LPVOID output, DWORD outputSize, LPDWORD bytesReturned,
                                  LPOVERLAPPED overlapped) {
    FakeDriver& self = *current_;
    IoControlCall call{handle,
                       code,
                       input,
                       inputSize,
                       output,
                       outputSize,
                       bytesReturned != nullptr,
                       overlapped != nullptr,
                       {},
                       {},
                       {}};
    // Copied before the answer is written: input and output may be the same block, and the status
    // and length below would overwrite the request.
    std::memcpy(&call.request, input, sizeof(call.request));
    const auto* block = static_cast<const std::uint8_t*>(input);
    call.block.assign(block, block + kRequestBlockSize);
    auto& request = *static_cast<SCSI_PASS_THROUGH_DIRECT*>(output);
    auto* data = static_cast<std::uint8_t*>(request.DataBuffer);
    if (data != nullptr && request.DataIn == SCSI_IOCTL_DATA_OUT) {
        call.dataOut.assign(data, data + request.DataTransferLength);
    }
    self.requests.push_back(std::move(call));

    std::uint32_t moved = 0;
    if (data != nullptr && request.DataIn == SCSI_IOCTL_DATA_IN) {
        moved = static_cast<std::uint32_t>(
            std::min<std::size_t>(self.reply.size(), request.DataTransferLength));
        std::copy_n(self.reply.begin(), moved, data);
    } else if (request.DataIn == SCSI_IOCTL_DATA_OUT) {
        moved = request.DataTransferLength;
    }
    request.ScsiStatus = self.scsiStatus;
    // Replaces the count alone: with 16 reply bytes and reportedTransfer 6, a 16-byte read still
    // fills 16 bytes but reports 6.
    request.DataTransferLength =
        self.reportedTransfer >= 0 ? static_cast<ULONG>(self.reportedTransfer) : moved;
    if (bytesReturned != nullptr) {
        *bytesReturned = sizeof(SCSI_PASS_THROUGH_DIRECT);
    }
    return self.ioControlResult;
}

BOOL WINAPI FakeDriver::Close(HANDLE handle) {
    current_->closed.push_back(handle);
    return TRUE;
}

VOID WINAPI FakeDriver::Sleep(DWORD milliseconds) {
    current_->sleeps.push_back(milliseconds);
}
