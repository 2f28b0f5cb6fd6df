// Zero-filled heap blocks aligned for the pass-through driver, and an owner that releases them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kBufferAlignment = 8192;

// A raw block of size + alignment bytes, all zero; null when the heap cannot supply it.
void* AllocAligned(std::size_t size, std::size_t alignment);
// Rounds an address up to a multiple of `alignment`, a power of two.
std::uintptr_t AlignUp(std::uintptr_t address, std::size_t alignment);
// Returns a raw block to the heap; does nothing for null.
void FreeAligned(void* raw);

// Owns one zero-filled aligned block of `size` bytes. Empty (data() null) when the
// allocation failed; callers treat that as a failed operation.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t size, std::size_t alignment = kBufferAlignment);
    ~AlignedBuffer() { FreeAligned(raw_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    explicit operator bool() const { return data_ != nullptr; }
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* raw_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
