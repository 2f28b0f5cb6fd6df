// The command-line program on Linux on a disk list it is given (libudev's, or the tests'
// simulated one): the devices reached directly or through the privileged helper (said on
// standard error), a text authentication agent on a terminal when through the helper, the
// console's ports, the account's instance lock. Returns the exit status.
#pragma once

#include <span>
#include <string_view>

#include "platform/DiskInterfaces.h"

int RunLinuxCli(std::span<const std::string_view> arguments, DiskInterfaces& disks);
