#include "linux/scsi/BlockDeviceClaim.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kClaimFlags = O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC;
// The field of a mountinfo line that holds the mounted device's major:minor, and the one that
// ends the optional fields (the file system type and the mount source follow it).
constexpr int kMountInfoDeviceField = 3;
constexpr const char* kMountInfoSeparator = "-";

class SystemOpener : public NodeOpener {
public:
    int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
};

// A name sysfs can hold as one path component.
bool IsComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The names in a directory; none when it cannot be read.
std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first line of a sysfs attribute, empty when it cannot be read.
std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The node devtmpfs makes for a block device: a '!' in the kernel's name stands for a '/'.
std::string DevicePath(const SystemTree& tree, std::string name) {
    std::replace(name.begin(), name.end(), '!', '/');
    return tree.dev + "/" + name;
}

// What identifies a disk and its partitions in the mount table.
struct DiskParts {
    std::set<std::string> numbers;  // major:minor
    std::set<std::string> nodes;    // device paths
    bool held = false;              // some part has holders
};

DiskParts PartsOf(const std::string& blockName, const SystemTree& tree) {
    const fs::path disk = fs::path(tree.sysfs) / "class" / "block" / blockName;
    DiskParts parts;
    const auto add = [&](const fs::path& directory, const std::string& name) {
        const std::string number = Attribute(directory / "dev");
        if (!number.empty()) {
            parts.numbers.insert(number);
        }
        parts.nodes.insert(DevicePath(tree, name));
        parts.held = parts.held || !Entries(directory / "holders").empty();
    };
    add(disk, blockName);
    std::error_code error;
    for (const std::string& name : Entries(disk)) {
        if (fs::exists(disk / name / "partition", error)) {
            add(disk / name, name);
        }
    }
    return parts;
}

bool Mounted(const DiskParts& parts, const std::string& mountInfo) {
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        std::string number;
        for (int i = 1; fields >> field; ++i) {
            if (i == kMountInfoDeviceField) {
                number = field;
            } else if (i > kMountInfoDeviceField && field == kMountInfoSeparator) {
                break;
            }
        }
        std::string type;
        std::string source;
        fields >> type >> source;
        // File systems such as btrfs show an anonymous number: their source names the device.
        if (parts.numbers.contains(number) || parts.nodes.contains(source)) {
            return true;
        }
    }
    return false;
}

}  // namespace

NodeOpener& SystemNodeOpener() {
    static SystemOpener opener;
    return opener;
}

std::string BlockDeviceOfGenericNode(const std::string& sgName, const SystemTree& tree) {
    if (!IsComponent(sgName)) {
        return {};
    }
    const auto names =
        Entries(fs::path(tree.sysfs) / "class" / "scsi_generic" / sgName / "device" / "block");
    const auto name = std::find_if(names.begin(), names.end(), IsComponent);
    return name != names.end() ? *name : std::string();
}

bool BlockDeviceInUse(const std::string& blockName, const SystemTree& tree) {
    if (!IsComponent(blockName)) {
        return false;
    }
    const DiskParts parts = PartsOf(blockName, tree);
    return parts.held || Mounted(parts, tree.mountInfo);
}

BlockClaim ClaimBlockDevice(const std::string& blockName, const SystemTree& tree,
                            NodeOpener& opener) {
    BlockClaim claim;
    if (!IsComponent(blockName)) {
        return claim;
    }
    const int fd = opener.Open(DevicePath(tree, blockName), kClaimFlags);
    const int error = errno;
    claim.fd.Reset(fd);
    if (fd < 0) {
        claim.error = error;
        claim.busy = error == EBUSY || BlockDeviceInUse(blockName, tree);
    }
    return claim;
}

bool NodeMayHaveChanged(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV;
}
