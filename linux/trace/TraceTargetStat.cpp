/*
 * Sorts an fstat result by its file type bits and, for a character device, its device number, and
 * tells whether two results describe one file; nothing is opened or kept.
 */
#include "linux/trace/TraceTargetStat.h"

#include <sys/sysmacros.h>

namespace {

// The null device of every Linux system.
constexpr unsigned kNullMajor = 1;
constexpr unsigned kNullMinor = 3;

}  // namespace

TraceTargetKind TraceTargetKindOf(const struct stat& status) {
    switch (status.st_mode & S_IFMT) {
        case S_IFREG:
            return TraceTargetKind::File;
        case S_IFIFO:
            return TraceTargetKind::Pipe;
        case S_IFDIR:
            return TraceTargetKind::Directory;
        case S_IFLNK:
            return TraceTargetKind::SymbolicLink;
        case S_IFBLK:
            return TraceTargetKind::BlockDevice;
        case S_IFCHR:
            // The test reads st_rdev, the device the node stands for; st_dev would be the
            // filesystem holding the node.
            return major(status.st_rdev) == kNullMajor && minor(status.st_rdev) == kNullMinor
                       ? TraceTargetKind::NullDevice
                       : TraceTargetKind::CharacterDevice;
        default:
            return TraceTargetKind::Other;  // a socket
    }
}

// Inode numbers repeat across filesystems, so neither field is enough alone.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
