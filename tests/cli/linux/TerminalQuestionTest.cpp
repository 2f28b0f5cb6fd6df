// The Linux console port with a real terminal: the question before an update goes to the
// controlling terminal, not to standard output, and nothing is written (to the streams or to
// the enclosure) before the person answers; without a terminal the program refuses. And whether
// standard output and error are one file, as the port tells it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/linux/LinuxConsole.h"
#include "cli/CliProgram.h"
#include "cli/ExitCode.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimCliPorts.h"
#include "sim/SimDiskInterfaces.h"
#include "sim/SimInstanceLock.h"
#include "sim/SimTraceFileOpener.h"
#include "support/TempFolder.h"

namespace {

constexpr int kAnswerTimeoutMs = 20000;  // a bound on a hung child, not a pace
constexpr const char* kQuestion = "Update this enclosure? [y/N] ";

// Counts the data-out requests that reach the simulated enclosure, in memory the child shares
// with the test.
class CountingDeviceIo : public DeviceIo {
public:
    CountingDeviceIo(DeviceIo& inner, std::atomic<int>& writes) : inner_(inner), writes_(writes) {}
    DeviceHandle Open(const char* path, ShareMode share) override {
        return inner_.Open(path, share);
    }
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        if (request.DataIn == kScsiIoctlDataOut) {
            writes_.fetch_add(1);
        }
        return inner_.PassThrough(handle, request);
    }
    void Close(DeviceHandle handle) override { inner_.Close(handle); }
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

private:
    DeviceIo& inner_;
    std::atomic<int>& writes_;
};

// `update` on one simulated enclosure through the Linux console port; returns the exit code.
int RunUpdateOnTheRealConsole(std::atomic<int>& writes) {
    SimClock clock;
    SimDeviceIo simulated(clock);
    simulated.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    CountingDeviceIo io(simulated, writes);
    SimDiskInterfaces disks(simulated);
    EmbeddedResourceStore resources = ProgramResourceStore();
    LinuxConsole console;
    SimCliClock cliClock(clock);
    SimHotplugEvents hotplug(clock);
    SimSignalHold signals;
    SimOpenFailureReasons openFailures;
    SimMachine machine;
    SimInstanceLock lock(machine);
    SimTraceFileOpener traceOpener;
    const CliPorts ports{io,      disks,   resources,    console, cliClock,
                         hotplug, signals, openFailures, lock,    traceOpener};
    const std::string_view arguments[] = {"update"};
    return RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", "1.0.0"});
}

// Shared between the test and its child.
struct Shared {
    std::atomic<int> writes{0};
};

Shared* MapShared() {
    void* memory =
        ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : new (memory) Shared();
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Reads the terminal's side of the child until `until` has been shown (or, empty, until the
// child closes it); false when it did not come in time.
bool ReadTerminal(int master, std::string& shown, const std::string& until) {
    for (;;) {
        if (!until.empty() && shown.find(until) != std::string::npos) {
            return true;
        }
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, kAnswerTimeoutMs) <= 0) {
            return false;
        }
        char buffer[512];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return until.empty();  // EIO: every descriptor of the terminal's other side is closed
        }
        shown.append(buffer, static_cast<std::size_t>(got));
    }
}

int ExitCodeOf(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalQuestion, IsAskedOnTheTerminalWhileStandardOutputIsAFile) {
    const TempFolder folder;
    const std::string log = folder / "update.log";
    Shared* shared = MapShared();
    ASSERT_NE(shared, nullptr);

    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As `korvant-fwupdate-cli update > update.log` on a terminal.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
            ::_exit(100);
        }
        ::_exit(RunUpdateOnTheRealConsole(shared->writes));
    }

    std::string shown;
    ASSERT_TRUE(ReadTerminal(master, shown, kQuestion)) << shown;
    EXPECT_NE(shown.find("About to write the firmware image"), std::string::npos) << shown;
    EXPECT_EQ(FileText(log), "") << "nothing on standard output before the answer";
    EXPECT_EQ(shared->writes.load(), 0) << "nothing sent to the enclosure before the answer";

    ASSERT_EQ(::write(master, "y\n", 2), 2);
    EXPECT_TRUE(ReadTerminal(master, shown, ""));
    ::close(master);
    EXPECT_EQ(ExitCodeOf(child), ToInt(ExitCode::Success)) << shown;
    EXPECT_GT(shared->writes.load(), 0);
    EXPECT_EQ(FileText(log),
              "Updated: the firmware was written and verified, and the NVRAM flag set.\n");
    // Standard error is the terminal: the bar and the outcome are there too.
    EXPECT_NE(shown.find("] 100%  NVRAM flag set"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Updated: the firmware was written"), std::string::npos) << shown;
    ::munmap(shared, sizeof(Shared));
}

// Runs `body` in a child process and returns its exit code.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(body());
    }
    return child < 0 ? -1 : ExitCodeOf(child);
}

TEST(TerminalQuestion, WithoutATerminalTheUpdateIsRefused) {
    Shared* shared = MapShared();
    ASSERT_NE(shared, nullptr);
    const int code = InChild([shared] {
        // A new session has no controlling terminal, as under cron or a service.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (::setsid() < 0 || null < 0 || ::dup2(null, STDIN_FILENO) < 0 ||
            ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) {
            return 100;
        }
        return RunUpdateOnTheRealConsole(shared->writes);
    });
    EXPECT_EQ(code, ToInt(ExitCode::Usage));
    EXPECT_EQ(shared->writes.load(), 0);
    ::munmap(shared, sizeof(Shared));
}

struct StreamsCase {
    const char* name;
    // Points standard output and error somewhere in the child; false when it cannot.
    std::function<bool(const std::string& folder)> arrange;
    bool same;
};

class OutputIsError : public ::testing::TestWithParam<StreamsCase> {};

TEST_P(OutputIsError, TellsOneFileFromTwo) {
    const TempFolder folder;
    const std::string where = folder / "";
    const int code = InChild([&] {
        if (!GetParam().arrange(where)) {
            return 100;
        }
        return LinuxConsole().OutputIsError() ? 1 : 0;
    });
    EXPECT_EQ(code, GetParam().same ? 1 : 0);
}

int OpenFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, OutputIsError,
    ::testing::Values(
        // `> log 2>&1`
        StreamsCase{"OneFileBoth",
                    [](const std::string& folder) {
                        const int fd = OpenFile(folder + "log");
                        return ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
                    },
                    true},
        // `> log 2>> log`: opened twice, still one file
        StreamsCase{"OneFileOpenedTwice",
                    [](const std::string& folder) {
                        return ::dup2(OpenFile(folder + "log"), STDOUT_FILENO) >= 0 &&
                               ::dup2(OpenFile(folder + "log"), STDERR_FILENO) >= 0;
                    },
                    true},
        // `> out 2> err`
        StreamsCase{"TwoFiles",
                    [](const std::string& folder) {
                        return ::dup2(OpenFile(folder + "out"), STDOUT_FILENO) >= 0 &&
                               ::dup2(OpenFile(folder + "err"), STDERR_FILENO) >= 0;
                    },
                    false},
        // `2> /dev/null` beside a file
        StreamsCase{"AFileAndTheNullDevice",
                    [](const std::string& folder) {
                        return ::dup2(OpenFile(folder + "out"), STDOUT_FILENO) >= 0 &&
                               ::dup2(::open("/dev/null", O_WRONLY), STDERR_FILENO) >= 0;
                    },
                    false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
