// The firmware image file on Windows: the installed image beside the program file, for a
// build that pins the image's digest but carries no image, and the console program's --image.
// The path is opened once for reading (links followed, as the caller's rights allow), and
// judged by the open handle: a file on disk, no directory or device, of at most the buffer's
// size, read no further than the buffer's end.
#pragma once

#include <windows.h>

#include <string>

#include "platform/ImageFile.h"

// The name of the installed image file, in the folder of the program file.
inline constexpr const char* kInstalledImageName = "kvb760.bin";

// <the program file's folder>\kvb760.bin; empty when the program's own path cannot be had.
std::string InstalledImagePath();

class Win32ImageFiles : public ImageFiles {
public:
    ImageFileRead Read(const std::string& path, std::span<std::uint8_t> buffer) const override;
};
