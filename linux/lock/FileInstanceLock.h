// The instance lock on Linux: a flock on a file in a directory that only the account the tool
// runs as can write, so no other account can take the lock first or plant what it opens.
// root's lock is /run/korvant-fwupdate.lock (/run is root's alone; /run/lock is writable by
// every account on many distributions); any other account's is in its $XDG_RUNTIME_DIR.
//
// Why flock: the lock belongs to the open file the object owns, so it is held exactly while
// the object lives and is freed by the kernel when the holder ends in any way; it also keeps
// out a second lock object of the same process. POSIX record locks (F_SETLK) would be dropped
// by any close of the file in the process and never conflict within one; an open-file-
// description lock (F_OFD_SETLK) would do, but F_OFD_GETLK reports no holder (l_pid -1). The
// kernel lists a flock's holder in /proc/locks by the file's device and inode, and the holder's
// program is what /proc/PID says it runs (LockHolder.h): a second instance never reads text
// the holder wrote. The lock has no thread and installs no signal handler.
#pragma once

#include <string>

#include "linux/scsi/UniqueFd.h"
#include "platform/InstanceLock.h"

inline constexpr const char* kRootLockDirectory = "/run";
inline constexpr const char* kInstanceLockFileName = "korvant-fwupdate.lock";
inline constexpr const char* kProcRoot = "/proc";

// The directory of the lock file for a process of the effective user `euid`: /run for root,
// `runtimeDirectory` ($XDG_RUNTIME_DIR) for anyone else; empty when that is not set.
std::string InstanceLockDirectory(unsigned euid, const char* runtimeDirectory);

// The directory for this process: InstanceLockDirectory of its effective user and environment.
std::string ThisAccountsLockDirectory();

class FileInstanceLock : public InstanceLock {
public:
    // The lock file is `directory`/kInstanceLockFileName; `proc` is where the kernel's
    // process information is read (tests point both at their own).
    explicit FileInstanceLock(std::string directory = ThisAccountsLockDirectory(),
                              std::string proc = kProcRoot)
        : directory_(std::move(directory)), proc_(std::move(proc)) {}

    // Unavailable, with the reason, unless the directory is one of this account's that no
    // other can write (owned by the effective user, not writable by group or others) and the
    // lock file in it is a regular file of this account that no other can open (mode 0600;
    // created so when missing, never through a symbolic link). `program` is not used: the
    // holder is named from what the kernel reports.
    LockAttempt Acquire(const std::string& program) override;

private:
    std::string directory_;
    std::string proc_;
    UniqueFd file_;  // holds the flock while the lock is held
};
