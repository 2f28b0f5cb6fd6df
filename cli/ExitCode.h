// The exit codes of the command-line program, as its manual page documents them.
#pragma once

enum class ExitCode : int {
    Success = 0,            // done, or nothing to do (the bridge is up to date)
    Failure = 1,            // the update failed or was interrupted; the version could not be read
    Usage = 2,              // the command line is wrong
    NoEnclosure = 3,        // no enclosure attached, or none at the path named
    SeveralEnclosures = 4,  // several enclosures attached and none named
    NotSupported = 5,       // the device is no KVB760, or runs a version this tool does not update
    CannotOpen = 6,         // the device could not be opened (access rights, busy), or the
                            // update was not authorised, before anything was written to it
    OtherInstance = 7,      // another instance of the tool holds the devices
};

inline int ToInt(ExitCode code) {
    return static_cast<int>(code);
}
