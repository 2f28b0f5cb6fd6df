#include "cli/CliText.h"

#include <cstdio>

std::string UsageText(const CliIdentity& identity) {
    const std::string name(identity.programName);
    return "usage: " + name + " list [--json] [--trace FILE [--replace-trace]]\n" +  //
           "       " + name +
           " update [--device PATH] [--yes] [--wait] [--trace FILE [--replace-trace]]\n" +
           "       " + name + " --help | --version\n";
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
           "  --yes           update: do not ask for confirmation (needed without a terminal)\n"
           "  --wait          update: after a success, wait up to 3 minutes for the enclosure\n"
           "                  to be power-cycled and read its version again\n"
           "  --trace FILE    record every exchange with the devices in FILE (JSON Lines): a new\n"
           "                  file (mode 0600), a pipe or the null device, never a link; run as\n"
           "                  root through sudo or pkexec, the file is created with the user's\n"
           "                  rights. It holds the INQUIRY data of every disk probed, the\n"
           "                  bridge's information block and NVRAM, and the firmware image as\n"
           "                  written and read back\n"
           "  --replace-trace replace the file of --trace when it exists (refused without it)\n"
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

std::string TraceWrittenText(const std::string& path, const TraceTarget& target,
                             CliCommand command) {
    std::string where;
    if (target.kind == TraceTargetKind::Pipe) {
        where = "the pipe " + path;
    } else if (target.kind == TraceTargetKind::File) {
        where = path;
        if (target.mode) {
            char mode[16] = "";
            (void)std::snprintf(mode, sizeof mode, " (mode %04o)", *target.mode);
            where += mode;
        }
    } else {
        return {};
    }
    const char* holds = command == CliCommand::Update
                            ? "the INQUIRY data of every disk probed, the bridge's information "
                              "block and NVRAM, and the firmware image as written and read back"
                            : "the INQUIRY data of every disk probed and the bridge's "
                              "information block";
    return "trace written to " + where + ": it holds " + holds;
}
