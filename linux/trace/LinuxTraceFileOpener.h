// Trace files on Linux. A path is opened once: created with O_CREAT | O_EXCL and mode 0600, or,
// when something is there already, looked at without following a link (O_PATH | O_NOFOLLOW)
// and opened for writing only when it is a pipe, the null device, or a file the user replaces;
// the descriptor's fstat has the last word, and a replaced file is emptied only after it.
// "/dev/fd/N" names a pipe the caller handed in (a shell's >(...)).
//
// As root on behalf of a user (sudo, pkexec), the file is created with that user's rights: a
// child process takes the user's ids and groups, opens the path, and passes the descriptor
// back over a socket pair. A temporary setfsuid would keep root's supplementary groups (and
// setgroups acts on the whole process, the lock's thread included), so the child is the one
// way to open with exactly the user's rights.
#pragma once

#include <optional>
#include <string>

#include "linux/user/InvokingUser.h"
#include "trace/TraceFileOpener.h"

// Whose rights a trace is opened with.
enum class TraceRights : std::uint8_t {
    Own,           // the process's own
    InvokingUser,  // the user the process runs for as root (InvokingUser.h), else its own
};

class LinuxTraceFileOpener : public TraceFileOpener {
public:
    explicit LinuxTraceFileOpener(TraceRights rights = TraceRights::Own) : rights_(rights) {}
    // With the rights of `user`.
    explicit LinuxTraceFileOpener(UserRights user) : user_(std::move(user)) {}

    OpenedTrace Open(const std::string& path, ExistingTrace existing) override;

private:
    // Looks the invoking user up once, at the first trace; false, with the reason, when the
    // environment names one that cannot be acted for.
    bool FindUser(std::string& error);

    TraceRights rights_ = TraceRights::Own;
    std::optional<UserRights> user_;
};
