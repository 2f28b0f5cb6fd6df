// Resource port: data carried inside the program, found by type and name.
#pragma once

#include <cstdint>
#include <string>

struct ResourceData {
    bool found = false;                   // a resource of that type and name exists
    const std::uint8_t* bytes = nullptr;  // null when it exists but cannot be reached
    std::uint32_t size = 0;
    // Found without bytes: what is wrong, for a person, where the store knows (an image file it
    // looks for: which file, and why it cannot be used); null otherwise. Valid while the store is.
    const char* problem = nullptr;
};

class ResourceStore {
public:
    virtual ~ResourceStore() = default;
    virtual ResourceData Find(const char* type, const char* name) const = 0;
    // The file the firmware image comes from, for a person to read; empty when the program
    // carries the image itself.
    virtual std::string ImageFilePath() const { return {}; }
};
