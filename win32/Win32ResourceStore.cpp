/*
 * Looks a resource up through replaceable loader calls and hands back a pointer into the loaded
 * module, so nothing is copied or freed here.
 */
#include "win32/Win32ResourceStore.h"

ResourceCalls SystemResourceCalls() {
    return {&::FindResourceA, &::SizeofResource, &::LoadResource, &::LockResource};
}

ResourceData Win32ResourceStore::Find(const char* type, const char* name) const {
    const HRSRC resource = calls_.findResource(nullptr, name, type);
    if (resource == nullptr) {
        return {};
    }
    ResourceData data;
    data.found = true;
    const DWORD size = calls_.sizeofResource(nullptr, resource);
    const HGLOBAL loaded = calls_.loadResource(nullptr, resource);
    const void* bytes = loaded != nullptr ? calls_.lockResource(loaded) : nullptr;
    // The size is stored only together with a pointer, never without bytes.
    if (bytes != nullptr) {
        data.bytes = static_cast<const std::uint8_t*>(bytes);
        data.size = size;
    }
    return data;
}
