#include "linux/helperclient/TextAuthAgent.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr const char* kAgent = "/usr/bin/pkttyagent";

}  // namespace

bool TextAuthAgent::Start() {
    if (pid_ > 0 || ::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0 ||
        ::access(kAgent, X_OK) != 0) {
        return false;
    }
    int notify[2] = {-1, -1};
    if (::pipe2(notify, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(notify[0]);
        ::close(notify[1]);
        return false;
    }
    if (pid == 0) {
        // The agent writes to the notify descriptor once it has registered with polkit.
        const int fd = ::dup(notify[1]);
        if (fd < 0) {
            ::_exit(127);
        }
        const std::string fdText = std::to_string(fd);
        ::execl(kAgent, kAgent, "--notify-fd", fdText.c_str(), "--fallback",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(notify[1]);
    // Returns once the agent has registered (a byte) or ended (end of file).
    char byte = 0;
    while (::read(notify[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(notify[0]);
    pid_ = pid;
    return true;
}

TextAuthAgent::~TextAuthAgent() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}
