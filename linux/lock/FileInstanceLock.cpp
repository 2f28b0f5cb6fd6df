/*
 * Takes a lock with flock on a file in a directory of the calling account. Acquire opens the
 * directory, then the file relative to it, and judges both by fstat of the open descriptors, so
 * renaming a path meanwhile does not change what was checked. A refused lock leads to a look-up of
 * its holder, and to another try when none is found. The lock lasts while the descriptor moved
 * into `file_` stays open.
 */
#include "linux/lock/FileInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linux/lock/LockHolder.h"

namespace {

constexpr mode_t kLockFileMode = 0600;
// Whoever can write to the directory could replace the lock file; reading it does no harm.
constexpr mode_t kOthersMayWrite = S_IWGRP | S_IWOTH;
// Stricter for the file, because flock needs only an open descriptor: an account that could just
// read the file could still take the lock.
constexpr mode_t kOthersMayOpen = S_IRWXG | S_IRWXO;
// How often the lock is tried when its holder ends between a refusal and the look-up of who
// held it.
constexpr int kAttempts = 3;

LockAttempt Unavailable(const std::string& reason) {
    LockAttempt attempt;
    attempt.error = reason;
    return attempt;
}

std::string Octal(mode_t mode) {
    // The mask drops the file type bits, so 0100644 prints as "0644", and four digits with the
    // terminator fit.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why `path`, as fstat described what was opened, is not this account's alone; empty when it
// is. `othersMay` are the permission bits no other account may have, `refused` what they allow.
std::string NotThisAccounts(const std::string& path, const struct stat& status, mode_t othersMay,
                            const char* refused) {
    if (status.st_uid != ::geteuid()) {
        return path + " belongs to another account (uid " + std::to_string(status.st_uid) + ")";
    }
    if ((status.st_mode & othersMay) != 0) {
        return path + " " + refused + " (mode " + Octal(status.st_mode) + ")";
    }
    return {};
}

}  // namespace

std::string InstanceLockDirectory(unsigned euid, const char* runtimeDirectory) {
    // Root does not consult the variable, which can still name another user's directory. For other
    // accounts an unset variable gives an empty string, which Acquire reports as unavailable.
    if (euid == 0) {
        return kRootLockDirectory;
    }
    return runtimeDirectory != nullptr ? runtimeDirectory : "";
}

std::string ThisAccountsLockDirectory() {
    return InstanceLockDirectory(::geteuid(), std::getenv("XDG_RUNTIME_DIR"));
}

LockAttempt FileInstanceLock::Acquire(const std::string& /*program*/) {
    if (directory_.empty()) {
        return Unavailable(
            "XDG_RUNTIME_DIR is not set, so this account has no directory of its "
            "own for the lock");
    }
    const UniqueFd directory(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    // fstat runs only if the open succeeded, so errno belongs to whichever call failed.
    if (!directory || ::fstat(directory.get(), &status) != 0) {
        return Unavailable(directory_ + ": " + std::strerror(errno));
    }
    if (std::string unsafe = NotThisAccounts(directory_, status, kOthersMayWrite,
                                             "can be written by other accounts");
        !unsafe.empty()) {
        return Unavailable(unsafe);
    }
    const std::string path = directory_ + "/" + kInstanceLockFileName;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP. An existing file is reused, and the mode
    // applies only on creation, so owner and permissions are still checked below.
    UniqueFd file(::openat(directory.get(), kInstanceLockFileName,
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
    if (!file) {
        const int error = errno;
        return Unavailable(path + (error == ELOOP ? std::string(" is a symbolic link")
                                                  : ": " + std::string(std::strerror(error))));
    }
    if (::fstat(file.get(), &status) != 0) {
        return Unavailable(path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Unavailable(path + " is not a regular file");
    }
    if (std::string unsafe =
            NotThisAccounts(path, status, kOthersMayOpen, "can be opened by other accounts");
        !unsafe.empty()) {
        return Unavailable(unsafe);
    }
    LockAttempt attempt;
    for (int tried = 0; tried < kAttempts; ++tried) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            file_ = std::move(file);
            attempt.outcome = LockOutcome::Acquired;
            attempt.holder.clear();
            return attempt;
        }
        if (errno != EWOULDBLOCK) {
            return Unavailable(path + ": flock: " + std::strerror(errno));
        }
        attempt.outcome = LockOutcome::HeldByOther;
        attempt.holder = DescribeFlockHolder(proc_, status.st_dev, status.st_ino);
        // No description can mean that the holder has just ended, so the lock is tried again.
        // After the last refusal the outcome remains HeldByOther with an empty holder.
        if (!attempt.holder.empty()) {
            break;
        }
    }
    return attempt;
}
