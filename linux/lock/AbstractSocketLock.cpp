/*
 * Takes a lock by binding a socket to an abstract name: a successful bind is the lock, and
 * EADDRINUSE means another holder, who is then asked for its description. After a successful bind,
 * Acquire starts a thread that answers connections, and the destructor stops it through a pipe and
 * joins it. The thread reads the descriptors and the answer text without a mutex, so they are set
 * before it starts and must not change until it is joined.
 */
#include "linux/lock/AbstractSocketLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kListenBacklog = 8;

// The abstract address of `name`: a zero byte, then the name, without a terminating zero.
bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    address = {};
    address.sun_family = AF_UNIX;
    // The leading zero takes one byte of sun_path: where that holds 108 bytes, as on Linux, a name
    // may have 107.
    if (name.empty() || name.size() > sizeof address.sun_path - 1) {
        return false;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // Every byte within the length counts in an abstract name, so trailing zeros would make
    // another address. A 10-character name gives 2 + 1 + 10 = 13.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

LockAttempt Unavailable(const char* what, int error) {
    LockAttempt attempt;
    attempt.error = std::string(what) + ": " + std::strerror(error);
    return attempt;
}

}  // namespace

AbstractSocketLock::~AbstractSocketLock() {
    // The thread uses this object's members, so it must have ended before they are destroyed.
    if (answeringStarted_) {
        const char stop = 0;
        (void)!::write(stopWrite_.get(), &stop, 1);
        pthread_join(answering_, nullptr);
    }
}

LockAttempt AbstractSocketLock::Acquire(const std::string& program) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!AbstractAddress(name_, address, length)) {
        return Unavailable("the lock's name does not fit a socket address", ENAMETOOLONG);
    }
    socket_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_) {
        return Unavailable("socket", errno);
    }
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // Saved first, since closing the socket may change errno.
        const int error = errno;
        socket_.Reset();
        if (error != EADDRINUSE) {
            return Unavailable("bind", error);
        }
        LockAttempt attempt;
        attempt.outcome = LockOutcome::HeldByOther;
        attempt.holder = AskHolder();
        return attempt;
    }
    LockAttempt attempt;
    attempt.outcome = LockOutcome::Acquired;
    // From here the lock is held, whether or not the holder can also answer.
    answer_ = program + " (process " + std::to_string(::getpid()) + ")";
    int stop[2];
    // A failure here or in pthread_create costs only the answer: the socket stays bound, and a
    // second instance gets an empty holder.
    if (::listen(socket_.get(), kListenBacklog) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) {
        return attempt;
    }
    stopRead_.Reset(stop[0]);
    stopWrite_.Reset(stop[1]);
    answeringStarted_ = pthread_create(&answering_, nullptr, &Answer, this) == 0;
    return attempt;
}

void* AbstractSocketLock::Answer(void* self) {
    const auto& lock = *static_cast<const AbstractSocketLock*>(self);
    pollfd watched[2] = {{lock.socket_.get(), POLLIN, 0}, {lock.stopRead_.get(), POLLIN, 0}};
    while (true) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return nullptr;
        }
        // Looked at before the connections, so that waiting peers cannot delay the stop.
        if (watched[1].revents != 0) {
            return nullptr;
        }
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        const UniqueFd peer(
            ::accept4(lock.socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // A peer that has already gone gives an error here instead of a SIGPIPE, and one that does
        // not read cannot block the thread. Closing `peer` at the end of the scope gives the asker
        // its end of file.
        if (peer) {
            (void)::send(peer.get(), lock.answer_.data(), lock.answer_.size(),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
}

std::string AbstractSocketLock::AskHolder() const {
    sockaddr_un address{};
    socklen_t length = 0;
    const UniqueFd asking(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!asking || !AbstractAddress(name_, address, length) ||
        ::connect(asking.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return {};
    }
    std::string answer;
    char chunk[kMaxLockHolderText];
    // Reads until the holder closes, the limit is reached or nothing arrives in time. The timeout
    // starts anew for each chunk, and text received before it runs out is still returned.
    while (answer.size() < kMaxLockHolderText) {
        pollfd readable{asking.get(), POLLIN, 0};
        const int ready = ::poll(&readable, 1, kHolderAnswerTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t got = ::recv(asking.get(), chunk, kMaxLockHolderText - answer.size(), 0);
        if (got <= 0) {
            break;
        }
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    return answer;
}
