// Who holds a file lock, as the kernel reports it: the process that took a flock on the file
// (from /proc/locks) and the program it runs (from /proc/PID). Nothing the holder wrote is read.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The process that holds a flock on the file `device`:`inode`, as /proc/locks under `proc`
// lists it; none when no such lock is listed (it was released, or its holder is in a process
// namespace this one cannot see). Processes waiting for the lock are not holders.
std::optional<pid_t> FlockHolder(const std::string& proc, dev_t device, ino_t inode);

// The name of the program `process` runs: the file name of its executable (/proc/PID/exe),
// or, where that link cannot be read, the kernel's short command name (/proc/PID/comm);
// empty when neither can be read (the process has ended).
std::string ProgramOfProcess(const std::string& proc, pid_t process);

// "korvant-fwupdate (process 4242)": the holder of the file `device`:`inode` as the kernel
// names it, "process 4242" when its program cannot be read; empty when no holder is listed.
std::string DescribeFlockHolder(const std::string& proc, dev_t device, ino_t inode);
