// Runs another program of the guest to its end: standard input from /dev/null (no terminal),
// its output and errors collected, its exit code and how long it ran.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProgramRun {
    bool started = false;
    bool exited = false;  // false when it did not end in time (it is then killed)
    int exitCode = -1;    // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    double seconds = 0;

    // "exit 0 in 1.234 s", and the last line of its errors.
    std::string Text() const;
};

ProgramRun RunProgram(const std::vector<std::string>& arguments, std::chrono::seconds timeout);

// The same in two steps, for a scenario that acts on the program while it runs.
struct StartedProgram {
    pid_t pid = -1;  // -1 when it could not be started
    std::chrono::steady_clock::time_point start;
};
StartedProgram StartProgram(const std::vector<std::string>& arguments);
ProgramRun FinishProgram(const StartedProgram& program, std::chrono::seconds timeout);
