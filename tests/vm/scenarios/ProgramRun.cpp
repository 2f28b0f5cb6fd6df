/*
 * Spawns a program with its output and errors redirected to two files, waits for it with a time
 * limit, then reads both files into the result. StartProgram notes the start time, and
 * FinishProgram takes that value to measure the run, kill a late child and reap it; RunProgram
 * chains the two. Since the file paths are fixed, a second start truncates the first program's
 * output, so each run must be finished before the next begins.
 */
#include "tests/vm/scenarios/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "linux/scsi/UniqueFd.h"

namespace {

constexpr const char* kOutFile = "/tmp/program.out";
constexpr const char* kErrFile = "/tmp/program.err";

std::string ReadWhole(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Waits for the child's end, at most `timeout`; a pidfd wakes the wait the moment it ends.
bool WaitForEnd(pid_t child, std::chrono::milliseconds timeout) {
    // Without a pidfd the wait reports failure at once, and FinishProgram then kills the child as
    // if it were late.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    if (!pidfd) {
        return false;
    }
    pollfd entry{pidfd.get(), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready == 1;
}

}  // namespace

std::string ProgramRun::Text() const {
    if (!started) {
        return "not started";
    }
    char text[64];
    (void)std::snprintf(text, sizeof text, "%s %d in %.3f s", exited ? "exit" : "killed, exit",
                        exitCode, seconds);
    std::string lastError = err;
    while (!lastError.empty() && lastError.back() == '\n') {
        lastError.pop_back();
    }
    // With no line end left, rfind gives npos and adding 1 wraps to 0, so the whole text is kept;
    // two lines "a" and "b" give "b".
    lastError = lastError.substr(lastError.rfind('\n') + 1);
    return text + (lastError.empty() ? "" : ": " + lastError);
}

StartedProgram StartProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        // The pointers borrow from `arguments`, which must outlive the spawn; the cast serves
        // posix_spawn's non-const signature.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kOutFile,
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, kErrFile,
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    StartedProgram program;
    program.start = std::chrono::steady_clock::now();
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        program.pid = child;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    return program;
}

ProgramRun FinishProgram(const StartedProgram& program, std::chrono::seconds timeout) {
    ProgramRun run;
    run.started = program.pid > 0;
    if (!run.started) {
        return run;
    }
    run.exited = WaitForEnd(program.pid, timeout);
    run.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - program.start).count();
    // The kill comes before waitpid, which would otherwise block until the program ended by
    // itself.
    if (!run.exited) {
        ::kill(program.pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(program.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A run ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWhole(kOutFile);
    run.err = ReadWhole(kErrFile);
    return run;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds timeout) {
    return FinishProgram(StartProgram(arguments), timeout);
}
