/*
 * Answers line-based requests on a Unix stream socket. Listen must succeed before Run, which
 * accepts one connection at a time and stays in Serve until it ends, so further clients wait in
 * the backlog. The handler runs on the thread that called Run.
 */
#include "tests/vm/gadget/ControlServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kBacklog = 4;
constexpr std::size_t kReadChunk = 256;

}  // namespace

bool ControlServer::Listen(const std::string& socketPath, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused too, because the terminator copied below needs
    // a byte.
    if (socketPath.size() >= sizeof address.sun_path) {
        error = "control socket path too long";
        return false;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());
    // The old name is unlinked first, as bind() fails on an existing path.
    listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_ ||
        ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), kBacklog) != 0) {
        error = "control socket " + socketPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void ControlServer::Run(const Handler& handler) {
    for (;;) {
        UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        Serve(connection.get(), handler);
    }
}

void ControlServer::Serve(int connection, const Handler& handler) {
    std::string pending;
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t count = ::read(connection, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // At the end of the stream, a last line without a newline is dropped.
        if (count <= 0) {
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
        // A read can end anywhere: "a\nb" handles "a" and keeps "b" until its newline arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string reply = handler(pending.substr(0, end)) + "\n";
            pending.erase(0, end + 1);
            if (::write(connection, reply.data(), reply.size()) !=
                static_cast<ssize_t>(reply.size())) {
                return;
            }
        }
    }
}
