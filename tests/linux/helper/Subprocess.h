// A program the helper's tests start: its arguments, extra environment, optionally another
// user's ids, its standard output and error collected in files, its end awaited or forced.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class Subprocess {
public:
    struct User {
        uid_t uid;
        gid_t gid;
    };

    // Standard input is /dev/null unless `input` names another file (a FIFO the test writes to).
    Subprocess(std::vector<std::string> argv, std::vector<std::string> environment = {},
               std::optional<User> user = std::nullopt, const std::string& input = "/dev/null");
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits for the end; the exit status, or 128 + the signal that ended it.
    int Wait();
    void Kill(int signal);
    std::string Out() const;
    std::string Err() const;

private:
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};
