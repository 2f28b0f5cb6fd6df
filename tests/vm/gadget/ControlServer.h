// The gadget's control channel: a Unix stream socket on which a scenario sends one command
// per line and reads one reply line per command.
#pragma once

#include <functional>
#include <string>

#include "linux/scsi/UniqueFd.h"

class ControlServer {
public:
    using Handler = std::function<std::string(const std::string& command)>;

    // Binds and listens at `socketPath` (replacing a stale socket file).
    bool Listen(const std::string& socketPath, std::string& error);
    // Serves connections one after the other; returns only when accepting fails.
    void Run(const Handler& handler);

private:
    void Serve(int connection, const Handler& handler);

    UniqueFd listener_;
};
