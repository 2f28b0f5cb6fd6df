/*
 * Opens a path in a forked child that has given up root for the user's ids, and brings the
 * descriptor back to the parent. The child's lambda takes the rights, opens the path and fills an
 * Answer; AskChild sends it with SendWithDescriptor, and the parent reads it with
 * ReceiveWithDescriptor. Answer and descriptor travel in one message, so they cannot be paired
 * wrongly.
 */
#include "linux/user/AsUser.h"

#include <fcntl.h>
#include <grp.h>

#include <cstring>

bool TakeUserRights(const UserRights& user) {
    // The order matters: once the user id is no longer root's, the process may not change its
    // groups or group id. The chain stops at the first refusal, which leaves that call's errno.
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 &&
           ::setresgid(user.gid, user.gid, user.gid) == 0 &&
           ::setresuid(user.uid, user.uid, user.uid) == 0;
}

void SendWithDescriptor(int socket, const void* data, std::size_t size, int fd) {
    iovec bytes{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &bytes;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN leaves out the trailing padding that CMSG_SPACE adds; the receiver compares
        // with the same value.
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    (void)::sendmsg(socket, &message, MSG_NOSIGNAL);
}

bool ReceiveWithDescriptor(int socket, void* data, std::size_t size, UniqueFd& fd) {
    iovec bytes{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &bytes;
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
    // A short or cut message, or a closed socket (0 bytes), fails as a whole, so a descriptor
    // already taken above is given up.
    if (received != static_cast<ssize_t>(size) ||
        (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
        fd.Reset();
        return false;
    }
    return true;
}

UserOpen OpenAsUser(const UserRights& user, const char* path, int flags, mode_t mode) {
    struct Answer {
        int error = 0;
        bool rightsTaken = false;
    };
    ChildAnswer<Answer> asked = AskChild<Answer>([&](UniqueFd& fd) {
        Answer answer;
        answer.rightsTaken = TakeUserRights(user);
        if (!answer.rightsTaken) {
            answer.error = errno;
        } else {
            const int opened = ::open(path, flags | O_CLOEXEC, mode);
            answer.error = opened < 0 ? errno : 0;
            fd.Reset(opened);
        }
        return answer;
    });
    UserOpen result;
    if (asked.error != 0) {
        result.error = asked.error;
        return result;
    }
    // ECHILD marks a child that ended without a whole answer; rightsTaken is true because no
    // refusal was reported.
    if (!asked.received) {
        asked.answer = {ECHILD, true};
    }
    result.fd = std::move(asked.fd);
    // The descriptor decides success. EIO covers an answer that reports no error yet brought no
    // descriptor.
    result.error = result.fd ? 0 : (asked.answer.error != 0 ? asked.answer.error : EIO);
    result.rightsTaken = asked.answer.rightsTaken;
    return result;
}
