// The exit codes of the command-line program and what each means: the one table from which
// --help, the manual page (at configure time, cmake/CliExitCodes.cmake) and the README's list
// are written. A new code is one more enumerator and one more row, in the same order; each
// row stays on one line, as the manual page's generator reads it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class ExitCode : int {
    Success = 0,
    Failure = 1,
    Usage = 2,
    NoEnclosure = 3,
    SeveralEnclosures = 4,
    NotSupported = 5,
    CannotOpen = 6,
    OtherInstance = 7,
    Interrupted = 130,
};

struct ExitCodeMeaning {
    ExitCode code;
    std::string_view meaning;  // one sentence without its full stop, for people and scripts
};

// clang-format off
inline constexpr std::array kExitCodes = {
    ExitCodeMeaning{ExitCode::Success, "success, or nothing to do (the bridge is up to date), and for list: a KVB760 was found"},
    ExitCodeMeaning{ExitCode::Failure, "the update failed or was interrupted, the firmware image cannot be used (there is none, or it lacks the pinned SHA-256, the file of --image too), the version could not be read, the confirmation was declined, or --wait did not see the new version"},
    ExitCodeMeaning{ExitCode::Usage, "usage error: an unknown command or option, a missing argument, a trace file that cannot be created or is refused, or no confirmation possible (no terminal and no --yes)"},
    ExitCodeMeaning{ExitCode::NoEnclosure, "no enclosure attached, or none at the path named"},
    ExitCodeMeaning{ExitCode::SeveralEnclosures, "several bridges attached and none named"},
    ExitCodeMeaning{ExitCode::NotSupported, "not supported: the device is no KVB760, or its bridge runs a version this program does not update"},
    ExitCodeMeaning{ExitCode::CannotOpen, "the device cannot be opened (access rights, or another program uses it), also when the update finds it so before its first piece is sent, or the privileged helper did not allow the update (authorisation refused or dismissed, or the enclosure in another client's update): nothing was written"},
    ExitCodeMeaning{ExitCode::OtherInstance, "another instance of the tool (this program or the window) is running as the same user: nothing was sent to any device"},
    ExitCodeMeaning{ExitCode::Interrupted, "interrupted by Ctrl-C at the question (nothing was written) or during --wait, on Windows (on Linux the signal itself ends the program, which a shell shows as 130)"},
};
// clang-format on

inline constexpr int ToInt(ExitCode code) {
    return static_cast<int>(code);
}

// The rows go by ascending code, as every list of them is written, and no meaning holds a ';',
// which would split its row there when CMake reads it.
inline constexpr bool ExitCodeTableReadable() {
    for (std::size_t i = 0; i < kExitCodes.size(); ++i) {
        if ((i > 0 && ToInt(kExitCodes[i].code) <= ToInt(kExitCodes[i - 1].code)) ||
            kExitCodes[i].meaning.find(';') != std::string_view::npos) {
            return false;
        }
    }
    return true;
}
static_assert(ExitCodeTableReadable());
