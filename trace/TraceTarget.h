// Where a trace may be written: a file, a pipe or the null device. A device node is refused
// before it is opened: a trace written into a disk's node would overwrite its sectors, and one
// written into a SCSI generic node would reach the device as commands.
#pragma once

#include <string>

// Why `path` cannot take a trace ("it is a block device, not a file"); empty when it can.
std::string RefusedTraceTarget(const std::string& path);

// True for a path in the Windows device namespace ("\\.\PhysicalDrive1", "\\?\PhysicalDrive1",
// "//./E:"), where disks and volumes are opened raw. "\\?\C:\..." and "\\?\UNC\..." name files.
bool InDeviceNamespace(const std::string& path);
