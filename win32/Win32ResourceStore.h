// Resources on Windows: data linked into the program's own module from its resource script.
#pragma once

#include <windows.h>

#include "platform/ResourceStore.h"

// The Win32 calls the port makes, replaceable so that tests can stand in for the loader.
struct ResourceCalls {
    decltype(&::FindResourceA) findResource;
    decltype(&::SizeofResource) sizeofResource;
    decltype(&::LoadResource) loadResource;
    decltype(&::LockResource) lockResource;
};

// The system's own functions.
ResourceCalls SystemResourceCalls();

class Win32ResourceStore : public ResourceStore {
public:
    explicit Win32ResourceStore(const ResourceCalls& calls = SystemResourceCalls())
        : calls_(calls) {}

    // Looks in the module that created the process. A resource whose data cannot be loaded
    // is found, with no bytes and size 0.
    ResourceData Find(const char* type, const char* name) const override;

private:
    ResourceCalls calls_;
};
