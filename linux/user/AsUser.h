// Opening a path with exactly the rights of another user: a child process takes the user's ids
// and groups, opens the path, and hands the descriptor back over a socket pair. A temporary
// setfsuid would keep root's supplementary groups (and setgroups acts on the whole process,
// threads included), so the child is the one way to open with the user's rights alone.
#pragma once

#include <sys/types.h>

#include "linux/scsi/UniqueFd.h"
#include "linux/user/InvokingUser.h"

struct UserOpen {
    UniqueFd fd;
    int error = 0;            // errno of the open (or of what kept it from running) when no fd
    bool rightsTaken = true;  // false: the child could not take the user's rights
};

// open(path, flags, mode) with `user`'s rights. Descriptors the program holds stay open in the
// child, so "/proc/self/fd/N" there names the program's descriptor N: reopening it checks the
// user's rights on exactly the file it holds.
UserOpen OpenAsUser(const UserRights& user, const char* path, int flags, mode_t mode = 0);
