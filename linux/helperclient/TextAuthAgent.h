// The text authentication agent a command-line client of the helper starts on a terminal, as
// systemctl does: pkttyagent, which polkit uses to ask for a password on the terminal when no
// other agent is registered for the session (over SSH, say). It ends with the object.
#pragma once

#include <sys/types.h>

class TextAuthAgent {
public:
    TextAuthAgent() = default;
    ~TextAuthAgent();
    TextAuthAgent(const TextAuthAgent&) = delete;
    TextAuthAgent& operator=(const TextAuthAgent&) = delete;

    // Starts the agent when standard input and output are a terminal, and waits until it has
    // registered (or failed to); true when one runs.
    bool Start();

private:
    pid_t pid_ = -1;
};
