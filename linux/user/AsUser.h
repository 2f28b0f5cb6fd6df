// Opening a path with exactly the rights of another user: a child process takes the user's ids
// and groups, opens the path, and hands the descriptor back over a socket pair. A temporary
// setfsuid would keep root's supplementary groups (and setgroups acts on the whole process,
// threads included), so the child is the one way to open with the user's rights alone.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <type_traits>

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

// Takes `user`'s groups, group id and user id for good; false, with errno, when one is refused.
// It allocates nothing, as it runs in a child forked from a program with more than one thread.
bool TakeUserRights(const UserRights& user);

// What a child process run by AskChild answered.
template <typename Answer>
struct ChildAnswer {
    bool received = false;  // false: the child sent no whole answer, or never ran
    int error = 0;          // errno of the socket pair or the fork when the child never ran
    Answer answer{};
    UniqueFd fd;  // the descriptor the child passed with its answer
};

// Sends `size` bytes of plain data over `socket` and, when `fd` is one, the descriptor with them.
void SendWithDescriptor(int socket, const void* data, std::size_t size, int fd);
// Receives exactly `size` bytes from `socket` into `data`, and into `fd` the descriptor sent with
// them; false (and no descriptor) when anything else came.
bool ReceiveWithDescriptor(int socket, void* data, std::size_t size, UniqueFd& fd);

// Runs `child(UniqueFd& fd)` in a forked process and returns its answer, plain data, with the
// descriptor it left in `fd`, passed back over a socket pair. `child` may call only what
// allocates nothing, as the program may have other threads.
template <typename Answer, typename Child>
ChildAnswer<Answer> AskChild(const Child& child) {
    static_assert(std::is_trivially_copyable_v<Answer>, "the answer crosses a socket as bytes");
    ChildAnswer<Answer> asked;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        asked.error = errno;
        return asked;
    }
    UniqueFd mine(ends[0]);
    UniqueFd theirs(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        asked.error = errno;
        return asked;
    }
    if (pid == 0) {
        mine.Reset();
        UniqueFd opened;
        const Answer answer = child(opened);
        SendWithDescriptor(theirs.get(), &answer, sizeof answer, opened.get());
        ::_exit(0);
    }
    theirs.Reset();
    asked.received =
        ReceiveWithDescriptor(mine.get(), &asked.answer, sizeof asked.answer, asked.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return asked;
}
