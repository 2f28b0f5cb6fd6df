#include "linux/lock/LockHolder.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The device and inode as /proc/locks writes them: "fe:00:10953893" (hexadecimal major and
// minor, at least two digits each, decimal inode).
std::string LocksFileId(dev_t device, ino_t inode) {
    std::array<char, 64> id{};
    std::snprintf(id.data(), id.size(), "%02x:%02x:%llu", ::major(device), ::minor(device),
                  static_cast<unsigned long long>(inode));
    return id.data();
}

// The process of one line of /proc/locks when it is a granted flock on `fileId`. A line
// reads "2: FLOCK  ADVISORY  WRITE 4242 fe:00:10953893 0 EOF"; one for a process that waits
// for the lock has "->" after the number.
std::optional<pid_t> HolderOnLine(const std::string& line, const std::string& fileId) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long long process = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK" ||
        !(fields >> mode >> access >> process >> file) || file != fileId || process <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(process);
}

}  // namespace

std::optional<pid_t> FlockHolder(const std::string& proc, dev_t device, ino_t inode) {
    std::ifstream locks(proc + "/locks");
    const std::string fileId = LocksFileId(device, inode);
    for (std::string line; std::getline(locks, line);) {
        if (const std::optional<pid_t> holder = HolderOnLine(line, fileId)) {
            return holder;
        }
    }
    return std::nullopt;
}

std::string ProgramOfProcess(const std::string& proc, pid_t process) {
    const std::string directory = proc + "/" + std::to_string(process);
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink((directory + "/exe").c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) < target.size()) {
        const std::string path(target.data(), static_cast<std::size_t>(length));
        return path.substr(path.rfind('/') + 1);
    }
    std::ifstream comm(directory + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string DescribeFlockHolder(const std::string& proc, dev_t device, ino_t inode) {
    const std::optional<pid_t> holder = FlockHolder(proc, device, inode);
    if (!holder) {
        return {};
    }
    const std::string process = "process " + std::to_string(*holder);
    const std::string program = ProgramOfProcess(proc, *holder);
    return program.empty() ? process : program + " (" + process + ")";
}
