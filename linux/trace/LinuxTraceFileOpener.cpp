#include "linux/trace/LinuxTraceFileOpener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "linux/scsi/UniqueFd.h"
#include "linux/trace/TraceTargetStat.h"
#include "linux/user/AsUser.h"

namespace {

constexpr int kWriteFlags = O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
constexpr mode_t kTraceMode = 0600;
constexpr mode_t kPermissionBits = 07777;

// How an open ended. Plain data: it crosses from the child process to the program.
enum class Step : std::uint8_t { Opened, Refused, Changed, Failed, RightsNotTaken, NoAnswer };
struct Opening {
    Step step = Step::NoAnswer;
    int error = 0;  // errno of the step that failed
    TraceTargetKind kind = TraceTargetKind::Other;
    bool existed = false;  // the path named it before the open
};

Opening Failed(int error) {
    return {Step::Failed, error};
}

std::string SystemError(int error) {
    return std::strerror(error);
}

// Opens `path` for a trace with the calling process's rights, into `fd`. It allocates nothing,
// as it also runs in the child process forked from a program with more than one thread.
Opening OpenTarget(const char* path, ExistingTrace existing, UniqueFd& fd) {
    struct stat opened {};
    fd.Reset(::open(path, kWriteFlags | O_CREAT | O_EXCL, kTraceMode));
    if (fd) {
        if (::fstat(fd.get(), &opened) != 0) {
            return Failed(errno);
        }
        return {Step::Opened, 0, TraceTargetKindOf(opened), false};
    }
    if (errno != EEXIST) {
        return Failed(errno);
    }
    // Something is there (a link too, even a dangling one). Looked at without being opened for
    // writing, so that no device's open runs and no link is followed.
    struct stat looked {};
    {
        const UniqueFd look(::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!look || ::fstat(look.get(), &looked) != 0) {
            return Failed(errno);
        }
    }
    Opening opening{Step::Opened, 0, TraceTargetKindOf(looked), true};
    const TraceTargetAction action = ActionForTraceTarget(opening.kind, true, existing);
    if (action == TraceTargetAction::Refuse) {
        opening.step = Step::Refused;
        return opening;
    }
    fd.Reset(::open(path, kWriteFlags));
    if (!fd || ::fstat(fd.get(), &opened) != 0) {
        return Failed(errno);
    }
    if (!SameFile(looked, opened) || TraceTargetKindOf(opened) != opening.kind) {
        fd.Reset();
        opening.step = Step::Changed;
        return opening;
    }
    // Emptied only now that the descriptor shows the file the user replaces.
    if (action == TraceTargetAction::Empty && ::ftruncate(fd.get(), 0) != 0) {
        return Failed(errno);
    }
    return opening;
}

// Opens `path` in a child process that has taken `user`'s rights.
Opening OpenAsUser(const UserRights& user, const char* path, ExistingTrace existing, UniqueFd& fd) {
    ChildAnswer<Opening> asked = AskChild<Opening>([&](UniqueFd& opened) {
        return TakeUserRights(user) ? OpenTarget(path, existing, opened)
                                    : Opening{Step::RightsNotTaken, errno};
    });
    if (asked.error != 0) {
        return Failed(asked.error);
    }
    fd = std::move(asked.fd);
    return asked.received ? asked.answer : Opening{};
}

// N of "/dev/fd/N" or "/proc/self/fd/N", as a shell's process substitution names a pipe.
std::optional<int> NamedDescriptor(std::string_view path) {
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) {
            continue;
        }
        const std::string_view digits = path.substr(folder.size());
        int fd = -1;
        const auto [end, status] =
            std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (!digits.empty() && digits.front() != '-' && digits.front() != '+' &&
            status == std::errc() && end == digits.data() + digits.size()) {
            return fd;
        }
    }
    return std::nullopt;
}

class DescriptorOutput : public TraceOutput {
public:
    explicit DescriptorOutput(UniqueFd fd) : fd_(std::move(fd)) {}

    bool Write(const char* data, std::size_t size, std::string& error) override {
        while (size != 0) {
            const ssize_t written = ::write(fd_.get(), data, size);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                error = written < 0 ? SystemError(errno) : "nothing was written";
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    bool Close(std::string& error) override {
        if (::close(fd_.Release()) != 0 && errno != EINTR) {
            error = SystemError(errno);
            return false;
        }
        return true;
    }

private:
    UniqueFd fd_;
};

// A pipe the program was given: inherited across exec, so without FD_CLOEXEC, which every
// descriptor the program opens itself carries.
OpenedTrace OpenGivenPipe(const std::string& path, int given) {
    OpenedTrace result;
    const int flags = ::fcntl(given, F_GETFD);
    struct stat status {};
    if (flags < 0 || ::fstat(given, &status) != 0) {
        result.error = TraceCreateFailure(path, SystemError(errno));
        return result;
    }
    if ((flags & FD_CLOEXEC) != 0 || TraceTargetKindOf(status) != TraceTargetKind::Pipe) {
        result.error = TraceRefusal(
            path, "it is not a pipe this program was given (as a shell's >(...) gives one)");
        return result;
    }
    UniqueFd fd(::fcntl(given, F_DUPFD_CLOEXEC, 0));
    if (!fd) {
        result.error = TraceCreateFailure(path, SystemError(errno));
        return result;
    }
    result.target.kind = TraceTargetKind::Pipe;
    result.output = std::make_unique<DescriptorOutput>(std::move(fd));
    return result;
}

// The trace on what was opened, judged once more by the descriptor's fstat.
OpenedTrace Conclude(const std::string& path, const Opening& opening, ExistingTrace existing,
                     UniqueFd fd) {
    OpenedTrace result;
    switch (opening.step) {
        case Step::Opened:
            break;
        case Step::Refused:
            result.error = TraceTargetRefusal(path, opening.kind);
            return result;
        case Step::Changed:
            result.error = TraceRefusal(path, "it changed while it was being opened");
            return result;
        case Step::Failed:
            result.error = TraceCreateFailure(path, SystemError(opening.error));
            return result;
        case Step::RightsNotTaken:
            result.error = TraceCreateFailure(
                path, "the user's rights could not be taken (" + SystemError(opening.error) + ")");
            return result;
        case Step::NoAnswer:
        default:
            result.error = TraceCreateFailure(path, "the process that opens it as the user ended");
            return result;
    }
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        result.error = TraceCreateFailure(path, SystemError(fd ? errno : EBADF));
        return result;
    }
    const TraceTargetKind kind = TraceTargetKindOf(status);
    if (kind != opening.kind ||
        ActionForTraceTarget(kind, opening.existed, existing) == TraceTargetAction::Refuse) {
        result.error = TraceTargetRefusal(path, kind);
        return result;
    }
    result.target.kind = kind;
    if (kind == TraceTargetKind::File) {
        result.target.mode = static_cast<std::uint32_t>(status.st_mode & kPermissionBits);
    }
    result.output = std::make_unique<DescriptorOutput>(std::move(fd));
    return result;
}

}  // namespace

bool LinuxTraceFileOpener::FindUser(std::string& error) {
    if (rights_ != TraceRights::InvokingUser) {
        return true;
    }
    const InvokingUserLookup lookup = FindInvokingUser(
        [](const char* name) { return std::getenv(name); }, ::getuid(), ::geteuid());
    if (!lookup.error.empty()) {
        error = lookup.error;
        return false;
    }
    if (lookup.user) {
        user_ = RightsOf(*lookup.user, error);
        if (!user_) {
            return false;
        }
    }
    rights_ = TraceRights::Own;  // found: user_ now says whose rights, if not the process's
    return true;
}

OpenedTrace LinuxTraceFileOpener::Open(const std::string& path, ExistingTrace existing) {
    if (const std::optional<int> given = NamedDescriptor(path)) {
        return OpenGivenPipe(path, *given);
    }
    std::string error;
    if (!FindUser(error)) {
        OpenedTrace refused;
        refused.error = TraceCreateFailure(path, error);
        return refused;
    }
    UniqueFd fd;
    const Opening opening = user_ ? OpenAsUser(*user_, path.c_str(), existing, fd)
                                  : OpenTarget(path.c_str(), existing, fd);
    return Conclude(path, opening, existing, std::move(fd));
}
