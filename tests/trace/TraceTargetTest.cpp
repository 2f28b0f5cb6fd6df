// Where a trace may go: files, pipes and the null device, never a device node, which a trace
// would overwrite (a disk) or send commands to (a SCSI generic node).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "trace/TraceTarget.h"
#include "trace/TraceWriter.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

struct NamespaceCase {
    const char* name;
    const char* path;
    bool device;
};

class DeviceNamespace : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(DeviceNamespace, IsToldFromFiles) {
    EXPECT_EQ(InDeviceNamespace(GetParam().path), GetParam().device) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DeviceNamespace,
    ::testing::Values(NamespaceCase{"PhysicalDrive", "\\\\.\\PhysicalDrive1", true},
                      NamespaceCase{"Volume", "\\\\.\\E:", true},
                      NamespaceCase{"ForwardSlashes", "//./PhysicalDrive0", true},
                      NamespaceCase{"LongPathDevice", "\\\\?\\PhysicalDrive1", true},
                      NamespaceCase{"VolumeGuid", "\\\\?\\Volume{1b3b}\\", true},
                      NamespaceCase{"LongPathFile", "\\\\?\\C:\\traces\\t.jsonl", false},
                      NamespaceCase{"LongPathShare", "\\\\?\\UNC\\server\\share\\t.jsonl", false},
                      NamespaceCase{"NullDevice", "\\\\.\\NUL", false},
                      NamespaceCase{"Share", "\\\\server\\share\\t.jsonl", false},
                      NamespaceCase{"DrivePath", "C:\\t.jsonl", false},
                      NamespaceCase{"Relative", "trace.jsonl", false},
                      NamespaceCase{"Short", "\\\\.", false}),
    [](const auto& namespaceCase) { return std::string(namespaceCase.param.name); });

TEST(TraceTarget, FilesAndTheNullDeviceTakeATrace) {
    const std::string fresh = ::testing::TempDir() + "target-new.jsonl";
    std::filesystem::remove(fresh);
    EXPECT_EQ(RefusedTraceTarget(fresh), "");
    const std::string existing = ::testing::TempDir() + "target-old.jsonl";
    std::ofstream(existing) << "old\n";
    EXPECT_EQ(RefusedTraceTarget(existing), "");
    EXPECT_EQ(RefusedTraceTarget("NUL"), "");
#ifndef _WIN32
    EXPECT_EQ(RefusedTraceTarget("/dev/null"), "");
    const std::string fifo = ::testing::TempDir() + "target-fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(RefusedTraceTarget(fifo), "");  // e.g. --trace >(gzip > trace.jsonl.gz)
    std::filesystem::remove(fifo);
#endif
}

TEST(TraceTarget, ADeviceNodeIsRefusedAndNotOpened) {
    std::string error;
    EXPECT_EQ(TraceWriter::Create("\\\\.\\PhysicalDrive1", {"test", "1.0.0"}, error), nullptr);
    EXPECT_NE(error.find("names a device, not a file"), std::string::npos) << error;
#ifndef _WIN32
    // A character device that is not the null device, such as a SCSI generic node.
    EXPECT_EQ(TraceWriter::Create("/dev/zero", {"test", "1.0.0"}, error), nullptr);
    EXPECT_NE(error.find("\"/dev/zero\": it is a device, not a file"), std::string::npos) << error;
    // A disk: any block device of this machine, looked at, never opened.
    std::error_code listing;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block", listing)) {
        const std::string node = "/dev/" + entry.path().filename().string();
        if (std::filesystem::is_block_file(node, listing)) {
            EXPECT_EQ(RefusedTraceTarget(node), "it is a block device (a disk), not a file");
            return;
        }
    }
    GTEST_SKIP() << "no block device on this machine";
#endif
}

}  // namespace
