// The images the program carries: the bridge firmware and the loader a bridge needs when it
// runs from its boot ROM. Both are copied out of the program's resources into a caller's
// buffer; the program never looks inside them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/ResourceStore.h"
#include "update/BridgeFamily.h"
#include "update/UpdateFailure.h"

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

// Why no firmware image can be loaded from `store`: ImageFile with the store's words where it
// says what is wrong (an image file it looks for), NoImage otherwise.
UpdateFailure MissingImageFailure(const ResourceStore& store);

// Whether the firmware image `store` serves may be written, before anything is sent: there is
// one, its bytes can be reached, its size is within the download's bounds, and its SHA-256 is
// the digest the store pins. The reason when not; no reason when it may.
UpdateFailure CheckFirmwareImage(const ResourceStore& store);

// The reason of a digest check that did not match; None when it did.
UpdateFailureReason DigestFailureReason(const ResourceStore& store,
                                        std::span<const std::uint8_t> image);

// The line a program without a usable firmware image writes at start-up: `failure` is
// CheckFirmwareImage's reason.
std::string UnusableImageNotice(const UpdateFailure& failure);
