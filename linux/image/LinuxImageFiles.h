// The firmware image file on Linux. The path is opened once, following links, with O_PATH (an
// open with no side effect, whatever the path names), judged by fstat of that descriptor, and
// only a regular file is then opened for reading through it, so the file read is the one
// judged. With the invoking user's rights (a root program run through sudo or pkexec for a
// path its user gave), both opens run with exactly that user's rights (linux/user/AsUser.h): a
// link to a file that user may not read is refused.
#pragma once

#include <cstdint>
#include <optional>

#include "linux/user/InvokingUser.h"
#include "platform/ImageFile.h"

// Where a build that pins the image's digest but carries no image looks for it: the system's
// firmware directory, where a separate package, or the user, installs the maker's file.
inline constexpr const char* kInstalledImagePath = "/usr/lib/firmware/korvant/kvb760.bin";

// Whose rights a path is opened with.
enum class ImageFileRights : std::uint8_t {
    Own,           // the process's own: a path the program itself chose
    InvokingUser,  // the user the process runs for as root (InvokingUser.h), else its own
};

class LinuxImageFiles : public ImageFiles {
public:
    explicit LinuxImageFiles(ImageFileRights rights = ImageFileRights::Own) : rights_(rights) {}
    // With the rights of `user`.
    explicit LinuxImageFiles(UserRights user) : user_(std::move(user)) {}

    ImageFileRead Read(const std::string& path, std::span<std::uint8_t> buffer) const override;

private:
    ImageFileRights rights_ = ImageFileRights::Own;
    std::optional<UserRights> user_;
};
