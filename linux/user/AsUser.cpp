#include "linux/user/AsUser.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What the child answers. Plain data: it crosses from the child to the program.
struct Answer {
    int error = 0;
    bool rightsTaken = false;
};

bool TakeRights(const UserRights& user) {
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 &&
           ::setresgid(user.gid, user.gid, user.gid) == 0 &&
           ::setresuid(user.uid, user.uid, user.uid) == 0;
}

void SendAnswer(int socket, const Answer& answer, int fd) {
    iovec data{const_cast<Answer*>(&answer), sizeof answer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    (void)::sendmsg(socket, &message, MSG_NOSIGNAL);
}

// The child's answer and the descriptor with it; false when the child sent none.
bool ReceiveAnswer(int socket, Answer& answer, UniqueFd& fd) {
    iovec data{&answer, sizeof answer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = 0;
    do {
        received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    for (cmsghdr* header = received > 0 ? CMSG_FIRSTHDR(&message) : nullptr; header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(header), sizeof passed);
            fd.Reset(passed);
        }
    }
    if (received != static_cast<ssize_t>(sizeof answer) ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        fd.Reset();
        return false;
    }
    return true;
}

}  // namespace

UserOpen OpenAsUser(const UserRights& user, const char* path, int flags, mode_t mode) {
    UserOpen result;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        result.error = errno;
        return result;
    }
    UniqueFd mine(ends[0]);
    UniqueFd theirs(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        result.error = errno;
        return result;
    }
    if (child == 0) {
        // Only calls that allocate nothing: the program may have other threads.
        mine.Reset();
        Answer answer;
        int fd = -1;
        answer.rightsTaken = TakeRights(user);
        if (!answer.rightsTaken) {
            answer.error = errno;
        } else {
            fd = ::open(path, flags | O_CLOEXEC, mode);
            answer.error = fd < 0 ? errno : 0;
        }
        SendAnswer(theirs.get(), answer, fd);
        ::_exit(0);
    }
    theirs.Reset();
    Answer answer;
    if (!ReceiveAnswer(mine.get(), answer, result.fd)) {
        answer = {ECHILD, true};
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.error = result.fd ? 0 : (answer.error != 0 ? answer.error : EIO);
    result.rightsTaken = answer.rightsTaken;
    return result;
}
