// Image file port: reads the firmware image from a file, for a build that pins the image's
// digest but leaves the image itself to be installed beside the program (and for the
// command-line program's --image). The update layer checks what was read (update/ImageFileStore.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct ImageFileRead {
    bool ok = false;
    std::uint32_t size = 0;  // bytes read into the buffer
    // Not ok: what is wrong with the file, completing "the image file PATH ...", e.g. "does not
    // exist", "cannot be read (Permission denied)", "is a directory".
    std::string problem;
};

class ImageFiles {
public:
    virtual ~ImageFiles() = default;
    // Reads the regular file `path` whole into `buffer`. The path is opened once, following
    // links, with the rights of the user the program acts for (never more than that user may
    // read), and judged by what was opened: a regular file of at most the buffer's size, read
    // no further than the buffer's end.
    virtual ImageFileRead Read(const std::string& path, std::span<std::uint8_t> buffer) const = 0;
};
