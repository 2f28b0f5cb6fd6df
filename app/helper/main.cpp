// The privileged helper, korvant-fwupdate-helper: started by the system bus (or systemd) when
// a program of the tool asks for it, it carries the device commands of the clients it allows
// through the command firewall to the enclosures, on the real ports: SG_IO on the SCSI generic
// nodes, the libudev disk list, the firmware image this build carries (or, in a build that pins
// only the image's digest, the installed image file). It reads no options.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "linux/helper/HelperProgram.h"
#include "linux/image/LinuxImageFiles.h"
#include "linux/scsi/DeviceChanges.h"
#include "linux/scsi/OpenFailureReport.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "linux/udev/UdevDiskInterfaces.h"
#include "resources/EmbeddedResources.h"
#include "update/FirmwareImages.h"
#include "update/ImageFileStore.h"

namespace {

// The helper ends a minute after its last client went away.
constexpr std::uint64_t kIdleUs = 60ull * 1000 * 1000;

// Why the port's opens failed, kept for the client that asked; each written to the journal
// once.
class OpenErrors : public OpenFailureReport {
public:
    void OpenFailed(const char* interfacePath, int error) override {
        errors_[interfacePath] = error;
        OpenFailureReport::OpenFailed(interfacePath, error);
    }
    int Take(std::string_view path) {
        const auto found = errors_.find(std::string(path));
        if (found == errors_.end()) {
            return 0;
        }
        const int error = found->second;
        errors_.erase(found);
        return error;
    }

private:
    std::map<std::string, int> errors_;
};

}  // namespace

int main() {
    OpenErrors errors;
    SgIoDeviceIo io;
    io.ReportOpenFailures(&errors);
    UdevDiskInterfaces disks;
    KernelDeviceEvents changes;
    const EmbeddedResourceStore carried = ProgramResourceStore();
    const LinuxImageFiles installedFiles;
    const ImageFileStore images(carried, installedFiles, kInstalledImagePath,
                                ImageFileUse::WhereNotCarried);
    // The helper lets no update through without an image it may write; it says so once.
    if (const UpdateFailure unusable = CheckFirmwareImage(images);
        unusable.reason != UpdateFailureReason::None) {
        std::fputs(UnusableImageNotice(unusable).c_str(), stderr);
    }
    const HelperPorts ports{io,
                            &io,
                            disks,
                            images,
                            [&changes] { return changes.SinceLastLook(); },
                            [&errors](std::string_view path) { return errors.Take(path); }};
    return RunHelper(ports, kIdleUs);
}
