/*
 * Sends a file over a serial port as a one-line header with name and byte count, followed by the
 * bytes unchanged. The name and the content are checked before the port is opened, so a rejected
 * file sends nothing.
 */
#include "tests/vm/scenarios/ReturnedFiles.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "linux/scsi/UniqueFd.h"

namespace {

constexpr const char* kReturnPort = "/dev/ttyS1";

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // A write may take only part of the data, so the loop advances by the count taken; one
        // interrupted by a signal is retried.
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool ReturnFileToHost(const std::string& path, const std::string& name, std::string& error) {
    // A space or line end in the name would break up the header's fields.
    if (name.empty() || name.find_first_of("/ \n") != std::string::npos) {
        error = "not a plain file name: " + name;
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        error = "cannot read " + path;
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes.back() != '\n') {
        error = path + " does not end with a line end";  // the host splits by lines
        return false;
    }
    const UniqueFd port(::open(kReturnPort, O_WRONLY | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    if (!port || ::tcgetattr(port.get(), &mode) != 0) {
        error = std::string(kReturnPort) + ": " + std::strerror(errno);
        return false;
    }
    ::cfmakeraw(&mode);
    (void)::cfsetospeed(&mode, B115200);
    // For example, 12 bytes named a.txt give "VMFILE a.txt 12" and a line end.
    const std::string header = "VMFILE " + name + " " + std::to_string(bytes.size()) + "\n";
    // Raw mode comes before the header, as output processing could alter line ends and upset the
    // byte count; tcdrain waits until everything is transmitted.
    if (::tcsetattr(port.get(), TCSANOW, &mode) != 0 ||
        !WriteAll(port.get(), header.data(), header.size()) ||
        !WriteAll(port.get(), bytes.data(), bytes.size()) || ::tcdrain(port.get()) != 0) {
        error = std::string("sending ") + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
