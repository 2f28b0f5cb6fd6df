#include "cli/CliText.h"

std::string UsageText(const CliIdentity& identity) {
    const std::string name(identity.programName);
    return "usage: " + name + " list [--json] [--trace FILE]\n" +  //
           "       " + name + " update [--device PATH] [--image FILE] [--yes] [--wait]\n" +
           "       " + name + "        [--trace FILE]\n" + "       " + name +
           " --help | --version\n";
}

std::string HelpText(const CliIdentity& identity) {
    return "Updates the firmware of the Korvant KVB760 USB-to-NVMe bridge in the Tolvi R9 M.2 "
           "SSD enclosure.\n\n" +
           UsageText(identity) +
           "\n"
           "Commands:\n"
           "  list            one line per disk looked at: interface path, label, bridge family\n"
           "                  (ChipType and chip number), firmware version and status\n"
           "  update          writes the firmware this program carries to the one enclosure\n"
           "                  attached (or the one named), verifies it and sets its NVRAM flag\n"
           "\n"
           "Options:\n"
           "  --json          list: print one JSON document\n"
           "  --device PATH   update: the enclosure's interface path, as list shows it (or its\n"
           "                  device node when that names one disk only)\n"
           "  --image FILE    update: write the image in FILE instead, which must have the\n"
           "                  SHA-256 this program was built for\n"
           "  --yes           update: do not ask for confirmation (needed without a terminal)\n"
           "  --wait          update: after a success, wait up to 3 minutes for the enclosure\n"
           "                  to be power-cycled and read its version again\n"
           "  --trace FILE    record every exchange with the devices in FILE (JSON Lines)\n"
           "  -h, --help      this text\n"
           "  -V, --version   the program's version\n"
           "\n"
           "Exit codes:\n"
           "  0  success, or nothing to do (the bridge is up to date)\n"
           "  1  failure: the update failed or was interrupted, or the version could not be read\n"
           "  2  usage error, or no confirmation (no terminal and no --yes)\n"
           "  3  no enclosure attached, or none at the path named\n"
           "  4  several enclosures attached and none named\n"
           "  5  not supported: no KVB760, or a version this program does not update\n"
           "  6  the device cannot be opened (access rights, or another program uses it)\n"
           "  7  another instance of the tool (this program or the window) is running\n"
           "\n"
           "Ctrl-C or a hang-up during the update is held until the update has ended.\n";
}
