/*
 * Reads a whole file into the caller's buffer, or returns a phrase that says why it could not.
 * Read settles whose rights apply, opens the path without reading, judges type and size on that
 * descriptor, then reopens the same file and reads to its end. Problem texts have no subject ("is
 * a directory"), so they read as the rest of a sentence about the file.
 */
#include "linux/image/LinuxImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux/user/AsUser.h"

namespace {

// O_NONBLOCK keeps the open from waiting on a pipe's other end, and O_NOCTTY keeps a terminal from
// becoming the controlling one.
constexpr int kReadFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

ImageFileRead Problem(std::string problem) {
    ImageFileRead read;
    read.problem = std::move(problem);
    return read;
}

// The words of a failed open.
ImageFileRead OpenProblem(int error) {
    if (error == ENOENT) {
        return Problem("does not exist");
    }
    return Problem(std::string("cannot be read (") + std::strerror(error) + ")");
}

bool SameFile(const struct stat& a, const struct stat& b) {
    // Inode numbers are unique only within one device, so both numbers must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `path` with `flags`, with `user`'s rights where there is one.
UserOpen Open(const std::optional<UserRights>& user, const char* path, int flags) {
    if (user) {
        return OpenAsUser(*user, path, flags);
    }
    UserOpen opened;
    opened.fd.Reset(::open(path, flags | O_CLOEXEC));
    opened.error = opened.fd ? 0 : errno;
    return opened;
}

// Reads up to the buffer's end; one byte more means the file outgrew it.
ImageFileRead ReadAll(int fd, std::span<std::uint8_t> buffer) {
    std::size_t size = 0;
    for (;;) {
        std::uint8_t extra = 0;
        // With the buffer full, a one-byte read tells an exact fit from an overrun: with 4096
        // bytes of room, a 4096-byte file returns 0 here and succeeds, while a 4097-byte file
        // returns 1 and is refused.
        const bool full = size == buffer.size();
        const ssize_t got =
            full ? ::read(fd, &extra, 1) : ::read(fd, buffer.data() + size, buffer.size() - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Problem(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        if (got == 0) {
            break;
        }
        if (full) {
            return Problem("is more than " + std::to_string(buffer.size()) + " bytes");
        }
        size += static_cast<std::size_t>(got);
    }
    ImageFileRead read;
    read.ok = true;
    read.size = static_cast<std::uint32_t>(size);
    return read;
}

}  // namespace

ImageFileRead LinuxImageFiles::Read(const std::string& path, std::span<std::uint8_t> buffer) const {
    std::optional<UserRights> user = user_;
    // Rights given to the constructor take precedence. If the lookup yields neither a user nor an
    // error, `user` stays empty and the process's own rights apply.
    if (!user && rights_ == ImageFileRights::InvokingUser) {
        const InvokingUserLookup lookup = FindInvokingUser(
            [](const char* name) { return std::getenv(name); }, ::getuid(), ::geteuid());
        std::string error = lookup.error;
        if (error.empty() && lookup.user) {
            user = RightsOf(*lookup.user, error);
        }
        if (!error.empty()) {
            return Problem("was not read: " + error);
        }
    }

    // Looked at first without being opened for reading: no device's or pipe's open runs.
    const UserOpen looked = Open(user, path.c_str(), O_PATH);
    if (!looked.fd) {
        // Failing to take on the user's rights is reported apart from a refused open, because it
        // says nothing about the file.
        return looked.rightsTaken ? OpenProblem(looked.error)
                                  : Problem(std::string("was not read: the user's rights could "
                                                        "not be taken (") +
                                            std::strerror(looked.error) + ")");
    }
    struct stat status {};
    if (::fstat(looked.fd.get(), &status) != 0) {
        return OpenProblem(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return Problem("is a directory");
    }
    if (!S_ISREG(status.st_mode)) {
        return Problem("is not a regular file");
    }
    // An early refusal from a snapshot of the size; the file can still grow afterwards, so ReadAll
    // applies the limit again.
    if (static_cast<std::uintmax_t>(status.st_size) > buffer.size()) {
        return Problem("is " + std::to_string(status.st_size) + " bytes, more than " +
                       std::to_string(buffer.size()));
    }
    // The file looked at, reopened for reading with the same rights: its own read permission is
    // checked now, on exactly that file.
    const std::string held = "/proc/self/fd/" + std::to_string(looked.fd.get());
    // `looked` has to stay open until this call, because the path names its descriptor number.
    const UserOpen opened = Open(user, held.c_str(), kReadFlags);
    if (!opened.fd) {
        return OpenProblem(opened.error);
    }
    struct stat read {};
    // If the two descriptors differ, the checks above describe some other file.
    if (::fstat(opened.fd.get(), &read) != 0 || !SameFile(status, read) || !S_ISREG(read.st_mode)) {
        return Problem("changed while it was being opened");
    }
    return ReadAll(opened.fd.get(), buffer);
}
