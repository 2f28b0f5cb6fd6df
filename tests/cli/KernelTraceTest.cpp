// The traces recorded over the real kernel (tests/traces/vm-*.jsonl) played back through the
// command-line program: each ends with the exit code and the reason the guest's run had.
#include <gtest/gtest.h>

#include <string>

#include "CliRig.h"
#include "sim/ProgramTraceImage.h"
#include "sim/ReplayDeviceIo.h"

namespace {

struct RecordedRun {
    const char* file;
    ExitCode code;
    const char* says;  // part of what the program writes, output and errors together
};

constexpr RecordedRun kKernelTraces[] = {
    {"vm-update-succeeds.jsonl", ExitCode::Success, "verified, and the NVRAM flag set"},
    {"vm-read-back-differs.jsonl", ExitCode::Failure, "read-back differs at byte 5000"},
    {"vm-device-vanishes-mid-download.jsonl", ExitCode::Failure,
     "device removed or busy (write stopped at piece 12)"},
    {"vm-plain-usb-disks.jsonl", ExitCode::NoEnclosure, "Nothing was written: no enclosure found."},
};

TEST(CliKernelTraces, EndWithTheOutcomeOfTheGuestsRun) {
    for (const RecordedRun& recorded : kKernelTraces) {
        SCOPED_TRACE(recorded.file);
        std::string error;
        const auto replay = ReplayDeviceIo::Load(std::string(FW_TRACE_DIR) + "/" + recorded.file,
                                                 ProgramTraceImage(), error);
        ASSERT_NE(replay, nullptr) << error;
        CliRig rig;
        rig.deviceIo = replay.get();
        rig.diskList = replay.get();
        EXPECT_EQ(rig.Run({"update", "--yes"}), Code(recorded.code)) << rig.console.err;
        EXPECT_TRUE(replay->Finished()) << replay->Failure();
        EXPECT_NE((rig.console.out + rig.console.err).find(recorded.says), std::string::npos)
            << rig.console.out << rig.console.err;
    }
}

}  // namespace
