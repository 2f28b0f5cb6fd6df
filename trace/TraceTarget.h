// What a trace may be written to: a file, a pipe or the null device, and nothing else. The
// platform's port (trace/TraceFileOpener.h) opens the path without following a link at its
// last component, tells what it opened, and asks ActionForTraceTarget what to do with it, so
// the decision is the same on every platform. A device node is never written: a trace written into
// a disk's node would overwrite its sectors, and one written into a SCSI generic node would
// reach the device as commands.
#pragma once

#include <cstdint>
#include <string>

// What a path named, as the port saw it on the opened handle.
enum class TraceTargetKind : std::uint8_t {
    File,        // a regular file
    Pipe,        // a FIFO or a named pipe
    NullDevice,  // /dev/null, NUL
    Directory,
    SymbolicLink,     // the link itself, opened without following it
    ReparsePoint,     // a Windows link or junction, opened without following it
    BlockDevice,      // a disk
    CharacterDevice,  // any device but the null device: a SCSI generic node, a terminal
    DevicePath,       // a path in the Windows device namespace (\\.\PhysicalDrive1)
    Other,            // a socket, or what the platform cannot tell
};

// What to do with a file that exists already: the user replaces one only by saying so.
enum class ExistingTrace : std::uint8_t { Refuse, Replace };

enum class TraceTargetAction : std::uint8_t {
    Refuse,
    Write,  // a new file, a pipe, the null device: written as it is
    Empty,  // an existing file the user replaces: emptied, then written
};

// `existed`: the path named the target before the port opened it (the open did not create it).
TraceTargetAction ActionForTraceTarget(TraceTargetKind kind, bool existed, ExistingTrace existing);

// The message for a target refused by ActionForTraceTarget:
// will not write the trace to "PATH": it is a symbolic link, which a trace does not follow
std::string TraceTargetRefusal(const std::string& path, TraceTargetKind kind);

// will not write the trace to "PATH": REASON
std::string TraceRefusal(const std::string& path, const std::string& reason);

// The message for a path the platform could not open or create: `reason` is the system's.
std::string TraceCreateFailure(const std::string& path, const std::string& reason);

// True for a path that names a Windows device other than the null device: one in the device
// namespace ("\\.\PhysicalDrive1", "\\?\PhysicalDrive1", "//./E:"), where disks and volumes are
// opened raw, or one whose last part is a name Windows keeps for a device in every folder
// ("COM1", "C:\traces\lpt1.jsonl", "aux."). Opening such a path runs the device's open (a
// serial port's lines change), so it is refused by its name. "\\?\C:\..." and "\\?\UNC\..."
// name files; "NUL" and "\\.\NUL" the null device.
bool NamesWindowsDevice(const std::string& path);

// "NUL" or "\\.\NUL" in any case: the null device of Windows.
bool NamesWindowsNullDevice(const std::string& path);
