/*
 * Connects the command-line program to Linux: text goes to the standard streams through one write
 * loop, questions go to the controlling terminal, and time comes from the monotonic clock. Failed
 * opens are recorded as text per path, to be asked for later by the same path. Device events are
 * read from a monitor that Start() has to create before a wait can report anything. System calls
 * cut short by a signal are continued in the write, read and sleep loops, so a handled signal
 * neither loses text nor shortens a sleep.
 */
#include "app/cli/linux/LinuxConsole.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "ui/fwupdate_main.h"

namespace {

// Writes all of `text`; a stream that cannot take it (a closed pipe or terminal) is given up.
void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        // write may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

constexpr std::uint64_t kMsPerSecond = 1000;
constexpr long kNsPerMs = 1000000;

// A terminal opened for a question, closed with the object.
class DeviceTerminal : public Terminal {
public:
    explicit DeviceTerminal(int fd) : fd_(fd) {}
    ~DeviceTerminal() override { ::close(fd_); }
    DeviceTerminal(const DeviceTerminal&) = delete;
    DeviceTerminal& operator=(const DeviceTerminal&) = delete;

    void Write(std::string_view text) override { WriteAll(fd_, text); }
    // Reads one byte at a time so that nothing after the line break is taken from the terminal.
    // Input that ends without a line break still counts: "yes" and then the end gives true, while
    // an end or error before the first byte gives false.
    bool ReadLine(std::string& line) override {
        line.clear();
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(fd_, &c, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return !line.empty();
            }
            if (c == '\n') {
                return true;
            }
            line.push_back(c);
        }
    }

private:
    int fd_;
};

}  // namespace

void IgnoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void LinuxConsole::Out(std::string_view text) {
    WriteAll(STDOUT_FILENO, text);
}

void LinuxConsole::Err(std::string_view text) {
    WriteAll(STDERR_FILENO, text);
}

bool LinuxConsole::ErrorIsTerminal() const {
    return ::isatty(STDERR_FILENO) == 1;
}

bool LinuxConsole::OutputIsError() const {
    struct stat out {};
    struct stat err {};
    // The same device and inode mean one target, as after 2>&1 or with both streams on one
    // terminal. If either fstat fails, the streams count as different.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

std::unique_ptr<Terminal> LinuxConsole::OpenTerminal() {
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(kControllingTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<DeviceTerminal>(fd);
}

std::uint64_t MonotonicClock::NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 250000000 ns give 5 * 1000 + 250 = 5250; a fraction of a millisecond is dropped.
    return static_cast<std::uint64_t>(now.tv_sec) * kMsPerSecond +
           static_cast<std::uint64_t>(now.tv_nsec / kNsPerMs);
}

void MonotonicClock::SleepMs(std::uint32_t milliseconds) {
    // 1500 ms becomes 1 s and 500 * 1000000 ns, which keeps the nanoseconds below one second as
    // nanosleep demands.
    timespec left{static_cast<time_t>(milliseconds / kMsPerSecond),
                  static_cast<long>(milliseconds % kMsPerSecond) * kNsPerMs};
    // An interrupted nanosleep stores the time still to go in left, so the next call sleeps only
    // the remainder.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void RecordedOpenFailures::OpenFailed(const char* interfacePath, int error) {
    // A later failure on the same path replaces the earlier reason.
    reasons_[interfacePath] = OpenFailureReason(error);
}

std::string RecordedOpenFailures::ReasonFor(std::string_view interfacePath) const {
    const auto found = reasons_.find(interfacePath);
    return found != reasons_.end() ? found->second : std::string();
}

MonitorHotplugEvents::MonitorHotplugEvents() = default;
MonitorHotplugEvents::~MonitorHotplugEvents() = default;

bool MonitorHotplugEvents::Start() {
    monitor_ = UeventMonitor::Create();
    return monitor_ != nullptr;
}

bool MonitorHotplugEvents::WaitForEvent(std::uint32_t timeoutMs) {
    // Without a monitor this returns at once instead of waiting out the time.
    if (!monitor_) {
        return false;
    }
    // Kernel events that stand for no device event (a change, an interface) do not end the
    // wait; it goes on until its time is up.
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline =
        steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool arrived = false;
    for (;;) {
        // Draining comes before the first wait, so an event already queued counts, even with a
        // timeout of 0.
        monitor_->Drain([&arrived](const Uevent& /*event*/, const DeviceEvents& events) {
            arrived = arrived || events.count != 0;
        });
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (arrived || left.count() <= 0 ||
            !monitor_->WaitReadable(static_cast<std::uint32_t>(left.count()))) {
            break;
        }
    }
    return arrived;
}
