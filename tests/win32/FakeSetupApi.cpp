/*
 * Plays interface enumeration and a single heap buffer from a list of paths. EnumInterfaces stamps
 * each record with its member's number, and GetDetail reads that stamp to find the path to return.
 * The static functions reach the live object through current_, so one FakeSetupApi must exist
 * during the calls. Releases are logged in order, and the live counters tell what is still held.
 */
#include "FakeSetupApi.h"

#include <cstring>

namespace {
// A made-up handle that is compared and never dereferenced.
const HDEVINFO kSet = reinterpret_cast<HDEVINFO>(0x5E7);
}

FakeSetupApi* FakeSetupApi::current_ = nullptr;

FakeSetupApi::FakeSetupApi() {
    current_ = this;
}
FakeSetupApi::~FakeSetupApi() {
    current_ = nullptr;
}

SetupApiCalls FakeSetupApi::Calls() {
    return {&GetClassDevs, &EnumInterfaces, &GetDetail, &Destroy, &Alloc, &Free};
}

HDEVINFO WINAPI FakeSetupApi::GetClassDevs(const GUID* guid, PCSTR enumerator, HWND window,
                                           DWORD flags) {
    FakeSetupApi& self = *current_;
    self.classGuid = *guid;
    self.enumerator = enumerator != nullptr;
    self.window = window != nullptr;
    self.classFlags = flags;
    if (self.failClassDevs) {
        return INVALID_HANDLE_VALUE;
    }
    ++self.liveSets;
    return kSet;
}

BOOL WINAPI FakeSetupApi::EnumInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfo,
                                         const GUID* guid, DWORD index,
                                         PSP_DEVICE_INTERFACE_DATA member) {
    FakeSetupApi& self = *current_;
    // Recorded before the range check, so the call that ends the enumeration counts too: two paths
    // walked to the end leave three entries.
    self.enumCbSizes.push_back(member->cbSize);
    self.enumGuids.push_back(guid);
    self.enumWithDeviceInfo |= deviceInfo != nullptr;
    if (set != kSet || index >= self.paths.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    member->InterfaceClassGuid = *guid;
    member->Flags = SPINT_ACTIVE;
    // Stored from one up, so that a zeroed record becomes index -1 in GetDetail and is refused.
    member->Reserved = index + 1;  // which member the record names
    return TRUE;
}

BOOL WINAPI FakeSetupApi::GetDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA member,
                                    PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                    PDWORD required, PSP_DEVINFO_DATA deviceInfo) {
    FakeSetupApi& self = *current_;
    self.detailCbSizes.push_back(detail->cbSize);
    self.detailSizes.push_back(size);
    self.detailWithOutputs |= required != nullptr || deviceInfo != nullptr;
    const long index = static_cast<long>(member->Reserved) - 1;
    if (set != kSet || index < 0 || index == self.failDetailAt) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Room for the path and its terminator: DevicePath starts at offset 4, so a size of 20 takes
    // at most 15 characters.
    const std::size_t room = size - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    if (index == self.unterminatedAt) {
        std::memset(detail->DevicePath, 'x', room);
        return TRUE;
    }
    const std::string& path = self.paths[static_cast<std::size_t>(index)];
    if (path.size() + 1 > room) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WINAPI FakeSetupApi::Destroy(HDEVINFO set) {
    // A foreign handle is logged with a question mark, yet the counter drops all the same.
    current_->releases.push_back(set == kSet ? "destroy" : "destroy?");
    --current_->liveSets;
    return TRUE;
}

HGLOBAL WINAPI FakeSetupApi::Alloc(UINT flags, SIZE_T size) {
    FakeSetupApi& self = *current_;
    self.allocFlags = flags;
    self.allocSize = size;
    if (self.failAlloc) {
        return nullptr;
    }
    ++self.liveBuffers;
    // There is one buffer for all allocations, so a second Alloc before Free would overwrite the
    // first.
    self.buffer_.assign(size, '\0');
    return self.buffer_.data();
}

HGLOBAL WINAPI FakeSetupApi::Free(HGLOBAL memory) {
    FakeSetupApi& self = *current_;
    self.releases.push_back(memory == self.buffer_.data() ? "free" : "free?");
    --self.liveBuffers;
    return nullptr;
}
