// A program's resources with the firmware image taken from a file: for a build that pins the
// image's digest but does not carry the image (a distribution may not ship the maker's file), or
// for an image the user names (the command-line program's --image). The file's bytes are served
// as FW / KVB760_FW only when its size is within the download's bounds and its SHA-256 is the
// pinned digest; otherwise the image is found without bytes, with the file and what is wrong as
// the problem. The engine sees an image like any carried one.
#pragma once

#include <optional>
#include <string>

#include "device/AlignedBuffer.h"
#include "platform/ImageFile.h"
#include "platform/ResourceStore.h"

// Where the image file counts.
enum class ImageFileUse : std::uint8_t {
    WhereNotCarried,  // only when the program carries no image but pins a digest
    Instead,          // in place of any image the program carries (held to the same digest)
};

class ImageFileStore : public ResourceStore {
public:
    // `carried` and `files` must outlive the store. The file is read once, at the first request
    // for the image.
    ImageFileStore(const ResourceStore& carried, const ImageFiles& files, std::string path,
                   ImageFileUse use)
        : carried_(carried), files_(files), path_(std::move(path)), use_(use) {}

    ResourceData Find(const char* type, const char* name) const override;
    std::string ImageFilePath() const override { return TakesFile() ? path_ : std::string(); }

private:
    bool TakesFile() const;
    void Load() const;

    const ResourceStore& carried_;
    const ImageFiles& files_;
    std::string path_;
    ImageFileUse use_;
    // What the first request found; the bytes stay unchanged for the life of the store.
    mutable bool loaded_ = false;
    mutable std::optional<AlignedBuffer> buffer_;
    mutable ResourceData image_;
    mutable std::string problem_;
};
