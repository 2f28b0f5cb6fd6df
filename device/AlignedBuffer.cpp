#include "device/AlignedBuffer.h"

#include <cstdlib>
#include <limits>

void* AllocAligned(std::size_t size, std::size_t alignment) {
    if (size > std::numeric_limits<std::size_t>::max() - alignment) {
        return nullptr;
    }
    return std::calloc(size + alignment, 1);
}

std::uintptr_t AlignUp(std::uintptr_t address, std::size_t alignment) {
    return (address + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
}

void FreeAligned(void* raw) {
    std::free(raw);  // free(nullptr) does nothing
}

AlignedBuffer::AlignedBuffer(std::size_t size, std::size_t alignment)
    : raw_(AllocAligned(size, alignment)) {
    if (raw_ != nullptr) {
        data_ = reinterpret_cast<std::uint8_t*>(
            AlignUp(reinterpret_cast<std::uintptr_t>(raw_), alignment));
        size_ = size;
    }
}
