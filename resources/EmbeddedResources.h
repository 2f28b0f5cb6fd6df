// Data compiled into the program, found by type and name: a portable table and the resource
// port over it. Linux builds, the tests and the demo use it; the Windows build carries its
// resources as .rc resources behind the same port instead.
#pragma once

#include <cstdint>
#include <span>

#include "platform/ResourceStore.h"

struct EmbeddedResource {
    const char* type;
    const char* name;
    const std::uint8_t* bytes;  // null: listed, but its data cannot be reached
    std::uint32_t size;
};

// The resource table of this program. Defined by the generated source of whichever resource
// library the program links: fwresources_firmware (the firmware image given at configure
// time, or none) or fwresources_testimage (the generated test image).
std::span<const EmbeddedResource> ProgramResources();

class EmbeddedResourceStore : public ResourceStore {
public:
    explicit EmbeddedResourceStore(std::span<const EmbeddedResource> table) : table_(table) {}

    ResourceData Find(const char* type, const char* name) const override;

private:
    std::span<const EmbeddedResource> table_;
};

// The store over the program's own table.
inline EmbeddedResourceStore ProgramResourceStore() {
    return EmbeddedResourceStore(ProgramResources());
}
