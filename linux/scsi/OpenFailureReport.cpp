/*
 * Turns a failed open into one readable line and writes it at most once per path until the set of
 * reported paths is cleared.
 */
#include "linux/scsi/OpenFailureReport.h"

#include <cerrno>
#include <cstring>

#include "linux/udev/InterfacePath.h"

std::string OpenFailureReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied (start the tool as root, or install its udev rule)";
        case EBUSY:
            return "busy (another program is using the device)";
        // strerror would describe 0 as success, which would contradict the failure line.
        case 0:
            return "no reason given";
        default:
            return std::strerror(error);
    }
}

std::string OpenFailureLine(const char* interfacePath, int error) {
    return std::string("Cannot open ") + DeviceNode(interfacePath) + " (" + interfacePath +
           "): " + OpenFailureReason(error);
}

void OpenFailureReport::OpenFailed(const char* interfacePath, int error) {
    // The path is recorded before the write, so a failed write is not retried; without a stream
    // nothing is recorded.
    if (out_ == nullptr || !reported_.insert(interfacePath).second) {
        return;
    }
    const std::string line = OpenFailureLine(interfacePath, error) + "\n";
    // A diagnostic line that cannot be written changes nothing for the user.
    (void)std::fputs(line.c_str(), out_);
    (void)std::fflush(out_);
}
