// Runs another program of the guest to its end: standard input from /dev/null (no terminal),
// its output and errors collected, its exit code and how long it ran.
#pragma once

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
