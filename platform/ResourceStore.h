// Resource port: data carried inside the program, found by type and name.
#pragma once

#include <cstdint>

struct ResourceData {
    bool found = false;                   // a resource of that type and name exists
    const std::uint8_t* bytes = nullptr;  // null when it exists but cannot be reached
    std::uint32_t size = 0;
};

class ResourceStore {
public:
    virtual ~ResourceStore() = default;
    virtual ResourceData Find(const char* type, const char* name) const = 0;
};
