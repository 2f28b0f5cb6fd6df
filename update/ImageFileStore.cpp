/*
 * Puts an image file in front of another store: requests for the firmware image may be answered
 * from the file, and all others pass through to the carried store. Find asks TakesFile on each
 * image request, then Load, which does its work once and keeps the outcome in the mutable members.
 * The pinned digest always comes from the carried store, so the file cannot supply its own.
 */
#include "update/ImageFileStore.h"

#include <algorithm>
#include <cstring>

#include "update/FirmwareDownload.h"
#include "update/FirmwareImages.h"
#include "update/ImageDigest.h"

namespace {

bool IsFirmwareImage(const char* type, const char* name) {
    return type != nullptr && name != nullptr && std::strcmp(type, kImageResourceType) == 0 &&
           std::strcmp(name, kFirmwareResourceName) == 0;
}

}  // namespace

bool ImageFileStore::TakesFile() const {
    if (use_ == ImageFileUse::Instead) {
        return true;
    }
    const ResourceData carried = carried_.Find(kImageResourceType, kFirmwareResourceName);
    // A carried entry that is found but has no bytes still counts as carried, so the file does not
    // replace it.
    return !carried.found && PinnedImageDigest(carried_).has_value();
}

ResourceData ImageFileStore::Find(const char* type, const char* name) const {
    if (!IsFirmwareImage(type, name) || !TakesFile()) {
        return carried_.Find(type, name);
    }
    Load();
    return image_;
}

void ImageFileStore::Load() const {
    if (loaded_) {
        return;
    }
    // Set before the outcome is known, so a failure is remembered too and later requests get the
    // same answer.
    loaded_ = true;
    image_ = {true, nullptr, 0, nullptr};
    const std::string file = "the image file " + path_ + " ";
    const std::optional<Sha256Digest> pinned = PinnedImageDigest(carried_);
    // Reached only with Instead, because WhereNotCarried already requires a pin in TakesFile.
    if (!pinned) {
        problem_ = file +
                   "was not read: this build pins no digest for the image, so it takes "
                   "no image file";
        // The pointer refers to the storage of problem_, so that string must not change
        // afterwards; the loaded_ guard ensures this.
        image_.problem = problem_.c_str();
        return;
    }
    AlignedBuffer& buffer = buffer_.emplace(kImageBufferSize);
    if (!buffer) {
        problem_ = file + "was not read: not enough memory";
        image_.problem = problem_.c_str();
        return;
    }
    const ImageFileRead read = files_.Read(path_, {buffer.data(), buffer.size()});
    // The span is clamped to the buffer, while the size test below uses the unclamped size, so an
    // oversized file is rejected under the size that was reported.
    const std::span<const std::uint8_t> bytes(buffer.data(),
                                              std::min<std::size_t>(read.size, buffer.size()));
    std::optional<Sha256Digest> actual;
    if (!read.ok) {
        problem_ = file + read.problem;
    } else if (read.size < kImageDownloadLength || read.size > kImageBufferSize) {
        problem_ = file + "is " + std::to_string(read.size) + " bytes; an image is " +
                   std::to_string(kImageDownloadLength) + " to " +
                   std::to_string(kImageBufferSize) + " bytes";
    } else if (CheckImageDigest(carried_, bytes, &actual) != DigestCheck::Matches) {
        problem_ = file + "does not match the expected digest (its SHA-256 is " +
                   (actual ? Sha256Hex(*actual) : "unknown") + ", this build expects " +
                   Sha256Hex(*pinned) + ")";
    } else {
        image_ = {true, buffer.data(), read.size, nullptr};
        return;
    }
    image_.problem = problem_.c_str();
}
