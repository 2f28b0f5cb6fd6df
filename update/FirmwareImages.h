// The images the program carries: the bridge firmware and the loader a bridge needs when it
// runs from its boot ROM. Both are copied out of the program's resources into a caller's
// buffer; the program never looks inside them.
#pragma once

#include <cstdint>

#include "platform/ResourceStore.h"
#include "update/BridgeFamily.h"

inline constexpr const char* kImageResourceType = kKvb760Family.imageResourceType;
inline constexpr const char* kFirmwareResourceName = kKvb760Family.imageResourceName;
inline constexpr const char* kRomLoaderResourceName = kKvb760Family.loaderResourceName;

// Copy the resource's bytes from `offset` into `buffer`: `length` bytes, or everything up to
// the end when `length` is 0 or reaches past the end. `buffer` must hold that many bytes.
// Result: the full size of the resource (not the count copied); 0 when there is no such
// resource or its data cannot be reached, and the buffer is then left untouched. An offset
// past the end copies nothing.
std::int32_t LoadFirmwareImage(const ResourceStore& store, void* buffer, std::uint32_t offset,
                               std::uint32_t length);
std::int32_t LoadRomLoaderImage(const ResourceStore& store, void* buffer, std::uint32_t offset,
                                std::uint32_t length);

// True when the program carries a firmware image whose bytes can be reached.
bool CarriesFirmwareImage(const ResourceStore& store);

// The line a program without a firmware image writes at start-up.
inline constexpr const char* kNoFirmwareImageNotice =
    "This build carries no firmware image, so every update fails with \"no image in this "
    "build\"; to build one that does, configure with "
    "-DFWTOOL_FIRMWARE_IMAGE=/path/to/KVB760_FW.bin (README, \"The firmware image\").\n";
