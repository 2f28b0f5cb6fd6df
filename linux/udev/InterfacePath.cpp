/*
 * Turns the sysfs facts of a disk into its "<bus>#<node>" path and takes such a path apart again.
 * FormInterfacePath picks the node, gets the token from BusToken, which searches the ancestors
 * from the most specific match to the most general, and returns the joined text only if
 * IsWellFormedInterfacePath accepts it. The functions share no state but the constants, so the
 * separator and filter words must stay in step with them.
 */
#include "linux/udev/InterfacePath.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr char kUsbStorageBus[] = "usbstor";
constexpr char kUasBus[] = "scsi";
constexpr char kSbp2Bus[] = "sbp2";
constexpr char kOtherUsbBus[] = "usb";
constexpr char kOtherFirewireBus[] = "firewire";
constexpr char kAtaBus[] = "ata";
constexpr char kUnknownBus[] = "disk";
constexpr char kDevDirectory[] = "/dev/";
constexpr char kSeparator = '#';

// The words the discovery filters look for: an internal disk's token must contain none.
constexpr std::array<std::string_view, 3> kFilterWords = {"usbsto", "sbp2", "scsi"};

bool IsLowerAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// The vector runs nearest first, so the match closest to the disk wins. The result points into
// `disk` and is null when nothing matches.
const SysfsAncestor* FindAncestor(const DiskDeviceTree& disk, bool (*match)(const SysfsAncestor&)) {
    const auto found = std::find_if(disk.ancestors.begin(), disk.ancestors.end(), match);
    return found != disk.ancestors.end() ? &*found : nullptr;
}

bool IsUsbInterface(const SysfsAncestor& a) {
    return a.subsystem == "usb" && a.devtype == "usb_interface";
}

bool IsFirewireUnit(const SysfsAncestor& a) {
    return a.subsystem == "firewire";
}

// libata names its port devices "ata<N>"; they sit between the SCSI host and the controller.
bool IsAtaPort(const SysfsAncestor& a) {
    const std::string_view name = a.sysname;
    // The length test keeps a bare "ata" out, since all_of is true for an empty range.
    return name.size() > 3 && name.substr(0, 3) == "ata" &&
           std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first ancestor above the block and SCSI layers that belongs to a bus or class.
bool IsTransport(const SysfsAncestor& a) {
    return !a.subsystem.empty() && a.subsystem != "block" && a.subsystem != "scsi";
}

// The leading run of characters that `keep` accepts, or the unknown-bus token when that is
// empty or names a bus the discovery filters stand for.
std::string InternalToken(std::string_view name, bool (*keep)(char)) {
    // The cut comes before the filter check: "scsi_host" becomes "scsi", which contains a filter
    // word, and so ends as "disk".
    const auto end = std::find_if_not(name.begin(), name.end(), keep);
    const std::string token(name.begin(), end);
    const bool claimsServedBus =
        std::any_of(kFilterWords.begin(), kFilterWords.end(),
                    [&](std::string_view w) { return token.find(w) != std::string::npos; });
    return token.empty() || claimsServedBus ? kUnknownBus : token;
}

}  // namespace

std::string BusToken(const DiskDeviceTree& disk) {
    if (const SysfsAncestor* usb = FindAncestor(disk, IsUsbInterface)) {
        if (usb->driver == "usb-storage") {
            return kUsbStorageBus;
        }
        return usb->driver == "uas" ? kUasBus : kOtherUsbBus;
    }
    if (const SysfsAncestor* unit = FindAncestor(disk, IsFirewireUnit)) {
        const bool sbp2 = unit->driver == "firewire_sbp2" || unit->driver == "firewire-sbp2";
        return sbp2 ? kSbp2Bus : kOtherFirewireBus;
    }
    // Must precede the general search below, which would pass over a port without a subsystem and
    // name the controller's bus, such as "pci".
    if (FindAncestor(disk, IsAtaPort) != nullptr) {
        return kAtaBus;
    }
    if (const SysfsAncestor* transport = FindAncestor(disk, IsTransport)) {
        return InternalToken(transport->subsystem, IsLowerAlnum);  // "nvme-subsystem" -> "nvme"
    }
    return InternalToken(disk.sysname, IsLowerLetter);  // "loop0" -> "loop", "dm-1" -> "dm"
}

std::optional<std::string> FormInterfacePath(const DiskDeviceTree& disk) {
    const std::string& node = !disk.genericNode.empty() ? disk.genericNode : disk.blockNode;
    if (node.empty()) {
        return std::nullopt;
    }
    std::string path = BusToken(disk) + kSeparator + node;
    if (!IsWellFormedInterfacePath(path)) {
        return std::nullopt;
    }
    return path;
}

// Returns a pointer into the caller's string, valid only as long as that string is.
const char* DeviceNode(const char* interfacePath) {
    const char* separator = std::strchr(interfacePath, kSeparator);
    return separator != nullptr ? separator + 1 : interfacePath;
}

bool IsWellFormedInterfacePath(std::string_view path) {
    const std::size_t separator = path.find(kSeparator);
    // Position 0 means an empty token, which all_of below would accept.
    if (separator == 0 || separator == std::string_view::npos) {
        return false;
    }
    const std::string_view token = path.substr(0, separator);
    const std::string_view node = path.substr(separator + 1);
    const std::string_view dev = kDevDirectory;
    // The node must be longer than "/dev/", so the bare directory fails. A further '#' in the node
    // passes, matching DeviceNode, which splits at the first one.
    return std::all_of(token.begin(), token.end(), IsLowerAlnum) && node.size() > dev.size() &&
           node.substr(0, dev.size()) == dev && std::all_of(node.begin(), node.end(), [](char c) {
               // Bytes above 0x7F fail whether char is signed or not: negative values fall below '
               // ', large ones exceed the upper bound.
               return c > ' ' && c < 0x7F && !(c >= 'A' && c <= 'Z');
           });
}
