#include "linux/scsi/OpenFailureReport.h"

#include <cerrno>
#include <cstring>

#include "linux/udev/InterfacePath.h"

std::string OpenFailureLine(const char* interfacePath, int error) {
    std::string why;
    switch (error) {
        case EACCES:
        case EPERM:
            why = "permission denied (start the tool as root, or install its udev rule)";
            break;
        case EBUSY:
            why = "busy (another program is using the device)";
            break;
        default:
            why = std::strerror(error);
            break;
    }
    return std::string("Cannot open ") + DeviceNode(interfacePath) + " (" + interfacePath +
           "): " + why;
}

void OpenFailureReport::OpenFailed(const char* interfacePath, int error) {
    if (out_ == nullptr || !reported_.insert(interfacePath).second) {
        return;
    }
    const std::string line = OpenFailureLine(interfacePath, error) + "\n";
    // A diagnostic line that cannot be written changes nothing for the user.
    (void)std::fputs(line.c_str(), out_);
    (void)std::fflush(out_);
}
