// Trace files on Linux, on real paths: a FIFO and a pipe the caller handed in are written as
// they are, a descriptor of the program's own is not; and run as root for another user (sudo,
// pkexec), the trace is that user's file, created only where that user may create it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linux/scsi/UniqueFd.h"
#include "linux/trace/LinuxTraceFileOpener.h"
#include "support/CaseName.h"
#include "support/TempFolder.h"

namespace {

constexpr uid_t kNobodyId = 65534;
const UserRights kNobody{kNobodyId, kNobodyId, {kNobodyId}};

std::string ReadAll(int fd) {
    std::string text;
    char buffer[64];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

void WriteAndClose(OpenedTrace& opened, const std::string& text) {
    ASSERT_NE(opened.output, nullptr) << opened.error;
    std::string error;
    EXPECT_TRUE(opened.output->Write(text.data(), text.size(), error)) << error;
    EXPECT_TRUE(opened.output->Close(error)) << error;
}

TEST(LinuxTraceFileOpener, AFifoIsWrittenAsItIs) {
    const TempFolder folder;
    const std::string path = folder / "fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const UniqueFd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader);
    LinuxTraceFileOpener files;
    OpenedTrace opened = files.Open(path, ExistingTrace::Refuse);  // nothing in it is replaced
    EXPECT_EQ(opened.target.kind, TraceTargetKind::Pipe);
    WriteAndClose(opened, "line\n");
    EXPECT_EQ(ReadAll(reader.get()), "line\n");
}

// A descriptor named by /dev/fd/N, as a shell's >(gzip > trace.gz) names its pipe.
struct GivenCase {
    const char* name;
    int flags;          // of the pipe: O_CLOEXEC for one the program made itself
    bool file = false;  // a file's descriptor in place of the pipe
    const char* refused = "";
};

class GivenDescriptor : public ::testing::TestWithParam<GivenCase> {};

TEST_P(GivenDescriptor, IsTakenOnlyWhenItIsAPipeHandedIn) {
    const GivenCase& c = GetParam();
    const TempFolder folder;
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, c.flags), 0);
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const std::string file = folder.File("given.jsonl", "kept\n");
    if (c.file) {
        writeEnd.Reset(::open(file.c_str(), O_WRONLY));
    }
    for (const std::string folderName : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string path = folderName + std::to_string(writeEnd.get());
        LinuxTraceFileOpener files;
        OpenedTrace opened = files.Open(path, ExistingTrace::Replace);
        if (*c.refused != '\0') {
            EXPECT_EQ(opened.output, nullptr);
            EXPECT_NE(opened.error.find(c.refused), std::string::npos) << opened.error;
            continue;
        }
        EXPECT_EQ(opened.target.kind, TraceTargetKind::Pipe);
        WriteAndClose(opened, "through " + folderName + "\n");
        char text[64] = {};
        EXPECT_EQ(
            std::string(text, static_cast<std::size_t>(::read(readEnd.get(), text, sizeof text))),
            "through " + folderName + "\n");
    }
    EXPECT_EQ(FileState::Of(file).bytes, "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, GivenDescriptor,
    ::testing::Values(GivenCase{.name = "HandedIn", .flags = 0},
                      GivenCase{.name = "TheProgramsOwn",
                                .flags = O_CLOEXEC,
                                .refused = "it is not a pipe this program was given"},
                      GivenCase{.name = "AFile",
                                .flags = O_CLOEXEC,
                                .file = true,
                                .refused = "it is not a pipe this program was given"}),
    CaseName());

TEST(LinuxTraceFileOpener, AClosedDescriptorIsNoTrace) {
    LinuxTraceFileOpener files;
    const OpenedTrace opened = files.Open("/dev/fd/999999", ExistingTrace::Refuse);
    EXPECT_EQ(opened.output, nullptr);
    EXPECT_NE(opened.error.find("Bad file descriptor"), std::string::npos) << opened.error;
}

// Sets environment variables for one test and puts them back.
class Environment {
public:
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) {
            if (const char* value = std::getenv(name)) {
                saved_[name] = value;
            }
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const char* name : {"SUDO_UID", "SUDO_GID", "PKEXEC_UID"}) {
            ::unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::map<std::string, std::string> saved_;
};

// Root in its own group for the length of a test, as sudo and pkexec start a program.
class RootsGroups {
public:
    RootsGroups() {
        saved_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        saved_.resize(static_cast<std::size_t>(
            std::max(::getgroups(static_cast<int>(saved_.size()), saved_.data()), 0)));
        const gid_t root = 0;
        EXPECT_EQ(::setgroups(1, &root), 0);
    }
    ~RootsGroups() { (void)::setgroups(saved_.size(), saved_.data()); }
    RootsGroups(const RootsGroups&) = delete;
    RootsGroups& operator=(const RootsGroups&) = delete;

private:
    std::vector<gid_t> saved_;
};

// Run as root for user 65534, in a test folder of root's with a shared folder (mode 1777).
class TraceForAnotherUser : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "acting for another user needs root";
        }
        std::filesystem::create_directory(folder / "shared");
        std::filesystem::permissions(folder / "shared", std::filesystem::perms(01777));
    }

    // Owner, group and mode of a file that was created.
    static std::optional<struct stat> StatusOf(const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return status;
    }

    static void ExpectNobodysFile(const std::string& path, gid_t gid) {
        const auto status = StatusOf(path);
        ASSERT_TRUE(status.has_value()) << path;
        EXPECT_EQ(status->st_uid, kNobodyId);
        EXPECT_EQ(status->st_gid, gid);
        EXPECT_EQ(status->st_mode & 07777, 0600u);
    }

    TempFolder folder;
};

TEST_F(TraceForAnotherUser, TheCreatedFileIsTheUsers) {
    const std::string path = folder / "shared/trace.jsonl";
    LinuxTraceFileOpener files(kNobody);
    OpenedTrace opened = files.Open(path, ExistingTrace::Refuse);
    WriteAndClose(opened, "line\n");
    ExpectNobodysFile(path, kNobodyId);
    EXPECT_EQ(FileState::Of(path).bytes, "line\n");
}

TEST_F(TraceForAnotherUser, AFolderOnlyRootMayWriteToTakesNoTrace) {
    // Root's own, and one its group may write to too: the user has root's groups no more
    // than root's id. Root is in its group, as sudo and pkexec leave it.
    const RootsGroups groups;
    for (const auto mode : {std::filesystem::perms(0755), std::filesystem::perms(0775)}) {
        const std::string roots = folder / "roots";
        std::filesystem::create_directory(roots);
        std::filesystem::permissions(roots, mode);
        ASSERT_EQ(::chown(roots.c_str(), 0, 0), 0);
        const std::string path = roots + "/trace.jsonl";
        LinuxTraceFileOpener files(kNobody);
        const OpenedTrace opened = files.Open(path, ExistingTrace::Replace);
        EXPECT_EQ(opened.output, nullptr);
        EXPECT_EQ(opened.error, "cannot create the trace file \"" + path + "\": Permission denied");
        EXPECT_FALSE(std::filesystem::exists(path));
        std::filesystem::remove(roots);
    }
}

TEST_F(TraceForAnotherUser, AFileOnlyRootMayWriteIsNotReplaced) {
    const std::string path = folder.File("shared/roots.jsonl", "root's lines\n");
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    const FileState before = FileState::Of(path);
    LinuxTraceFileOpener files(kNobody);
    const OpenedTrace opened = files.Open(path, ExistingTrace::Replace);
    EXPECT_EQ(opened.output, nullptr);
    EXPECT_NE(opened.error.find("Permission denied"), std::string::npos) << opened.error;
    EXPECT_EQ(FileState::Of(path), before);
}

// The program's own opener, as main makes it, with what sudo or pkexec leave in the
// environment.
struct InvokedCase {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* refused = "";
};

class TraceForTheInvokingUser : public TraceForAnotherUser,
                                public ::testing::WithParamInterface<InvokedCase> {};

TEST_P(TraceForTheInvokingUser, IsCreatedWithTheRightsTheEnvironmentNames) {
    const InvokedCase& c = GetParam();
    const Environment environment(c.environment);
    const std::string path = folder / "shared/trace.jsonl";
    LinuxTraceFileOpener files(TraceRights::InvokingUser);
    OpenedTrace opened = files.Open(path, ExistingTrace::Refuse);
    if (*c.refused != '\0') {
        EXPECT_EQ(opened.output, nullptr);
        EXPECT_NE(opened.error.find(c.refused), std::string::npos) << opened.error;
        EXPECT_FALSE(std::filesystem::exists(path));
        return;
    }
    WriteAndClose(opened, "line\n");
    gid_t gid = kNobodyId;
    if (!c.environment.contains("SUDO_GID")) {
        const passwd* entry = ::getpwuid(kNobodyId);
        ASSERT_NE(entry, nullptr) << "no user 65534 in the user database";
        gid = entry->pw_gid;
    }
    ExpectNobodysFile(path, gid);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, TraceForTheInvokingUser,
    ::testing::Values(InvokedCase{.name = "Sudo",
                                  .environment = {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}}},
                      InvokedCase{.name = "Pkexec", .environment = {{"PKEXEC_UID", "65534"}}},
                      InvokedCase{.name = "MalformedUid",
                                  .environment = {{"SUDO_UID", "65534 "}},
                                  .refused = "SUDO_UID is set but is not a user or group id"}),
    CaseName());

}  // namespace
