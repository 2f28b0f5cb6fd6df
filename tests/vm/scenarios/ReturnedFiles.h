// Files a scenario hands back to the host: written to the guest's second serial port, which
// the harness keeps in a file of its own and splits again (run.sh). Each file goes out as a
// line "VMFILE <name> <size>" followed by exactly <size> bytes; the port is put in raw mode
// first so that nothing is translated on the way.
#pragma once

#include <string>

// Sends the guest text file `path` (empty, or ending with a line end) to the host as `name`
// (a plain file name); false, with the reason, when it cannot be read or sent.
bool ReturnFileToHost(const std::string& path, const std::string& name, std::string& error);
