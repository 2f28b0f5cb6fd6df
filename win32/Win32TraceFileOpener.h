// Trace files on Windows. A path that names a device (\\.\PhysicalDrive1, COM1) is refused by its
// name; any other is opened once: created with CREATE_NEW, or, when something is there
// already, looked at without following a link (FILE_FLAG_OPEN_REPARSE_POINT) and opened for
// writing only when it is a pipe, the null device, or a file the user replaces. What the
// handle shows has the last word (GetFileType, the attributes of GetFileInformationByHandle):
// a reparse point, a directory, or any device but NUL is refused, and a replaced file is
// emptied only after that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trace/TraceFileOpener.h"

class Win32TraceFileOpener : public TraceFileOpener {
public:
    // `path` is in the program's code page, as the console program's arguments are.
    OpenedTrace Open(const std::string& path, ExistingTrace existing) override;
};

// What a handle opened for a trace is: its GetFileType, the attributes
// GetFileInformationByHandle gave for it (none when it gave none), and whether the path named
// the null device (the only character device a trace takes). The header leaves <windows.h>
// out, as the portable tests include it.
TraceTargetKind Win32TraceTargetKind(std::uint32_t fileType,
                                     std::optional<std::uint32_t> attributes, bool namesNullDevice);
