// Disk-interface port: the present disk-device interfaces of the system, each with its
// 8-bit interface path (SetupAPI over the disk interface class on Windows, libudev on Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A snapshot of the present disk interfaces, released when destroyed.
class DiskInterfaceSet {
public:
    virtual ~DiskInterfaceSet() = default;

    // True while `index` names a member of the set.
    virtual bool EnumInterface(std::uint32_t index) = 0;

    // Writes the member's path with its terminating zero into `path`, which has room for
    // `capacity` bytes. False when the member's record cannot be read or the path does not fit.
    virtual bool GetInterfacePath(std::uint32_t index, char* path, std::size_t capacity) = 0;
};

class DiskInterfaces {
public:
    virtual ~DiskInterfaces() = default;

    // The present disk interfaces, or null when the platform cannot list them.
    virtual std::unique_ptr<DiskInterfaceSet> GetPresentDisks() = 0;
};
