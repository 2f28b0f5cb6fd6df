/*
 * Runs a program in a forked child whose standard output and error go to two temporary files,
 * which Out and Err read back by name. The constructor returns in the parent right after the fork,
 * so the output is complete only once Wait has returned. Wait keeps the status, which tells Kill
 * and the destructor that the pid has been reaped and must not be signalled again.
 */
#include "tests/linux/helper/Subprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string TempFile(const char* kind) {
    std::string pattern = std::string("/tmp/fwtest-") + kind + "-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
        ::close(fd);
    }
    return pattern;
}

std::string Read(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Subprocess::Subprocess(std::vector<std::string> argv, std::vector<std::string> environment,
                       std::optional<User> user, const std::string& input)
    : out_(TempFile("out")), err_(TempFile("err")) {
    pid_ = ::fork();
    if (pid_ != 0) {
        return;
    }
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(out_.c_str(), O_WRONLY | O_TRUNC);
    const int err = ::open(err_.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
        ::_exit(126);
    }
    for (const std::string& variable : environment) {
        ::putenv(::strdup(variable.c_str()));
    }
    // Groups go first and the user last, since a process that has given up root may no longer
    // change its groups. The files are already open, so the new user needs no rights to them.
    if (user &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(user->gid, user->gid, user->gid) != 0 ||
         ::setresuid(user->uid, user->uid, user->uid) != 0)) {
        ::_exit(126);
    }
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

Subprocess::~Subprocess() {
    if (pid_ > 0 && !status_) {
        Kill(SIGKILL);
        Wait();
    }
    ::unlink(out_.c_str());
    ::unlink(err_.c_str());
}

int Subprocess::Wait() {
    if (status_) {
        return *status_;
    }
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return *status_;
}

void Subprocess::Kill(int signal) {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, signal);
    }
}

std::string Subprocess::Out() const {
    return Read(out_);
}

std::string Subprocess::Err() const {
    return Read(err_);
}
