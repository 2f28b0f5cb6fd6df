#include "device/AlignedBuffer.h"

#include <cstdlib>
#include <limits>

// Under AddressSanitizer the bytes of the raw block before and after the aligned buffer are
// marked unaddressable, so a read or write past either end of the buffer is reported even
// though it stays inside the block.
#if defined(__SANITIZE_ADDRESS__)
#define FW_ASAN_SLACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FW_ASAN_SLACK 1
#endif
#endif
#ifdef FW_ASAN_SLACK
#include <sanitizer/asan_interface.h>
#endif

namespace {

void PoisonSlack([[maybe_unused]] void* raw, [[maybe_unused]] std::uint8_t* data,
                 [[maybe_unused]] std::size_t size, [[maybe_unused]] std::size_t alignment) {
#ifdef FW_ASAN_SLACK
    auto* begin = static_cast<std::uint8_t*>(raw);
    ASAN_POISON_MEMORY_REGION(begin, static_cast<std::size_t>(data - begin));
    ASAN_POISON_MEMORY_REGION(data + size,
                              static_cast<std::size_t>(begin + size + alignment - (data + size)));
#endif
}

}  // namespace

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
        PoisonSlack(raw_, data_, size, alignment);
    }
}
