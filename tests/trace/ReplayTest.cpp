// Replay: a run of the main form recorded on the simulator and played back through the same
// form ends the same way; the first request that differs from the trace stops the replay
// with the line and the field.
#include <gtest/gtest.h>

#include <functional>

#include "TraceRig.h"
#include "device/IDEAccess.h"
#include "trace/TraceSession.h"

#include "sim/ProgramTraceImage.h"
#include "support/CaseName.h"

namespace {

constexpr const char* kPath = "usbstor#/dev/sg2";

// One simulated setup for the whole form. The attach function runs once for each simulated run, on
// a new port each time, so it must set up the same state whenever it is called.
struct Scenario {
    const char* name;
    std::function<void(SimDeviceIo&)> attach;
    std::uint32_t screen;  // where the form ends
};

const Scenario kScenarios[] = {
    {"UpdateSucceeds", [](SimDeviceIo& io) { io.AttachBridge(kPath, SimBridge::Enclosure()); },
     kScreenUpdateSuccess},
    {"ReadBackDiffers",
     [](SimDeviceIo& io) {
         auto bridge = io.AttachBridge(kPath, SimBridge::Enclosure());
         // The port shares the bridge with the returned pointer, so setting the field after
         // attaching still takes effect. The writes go through, and the update fails on comparing
         // what it reads back.
         bridge->corruptReadBackAt = 4242;
     },
     kScreenUpdateFail},
    {"VanishesMidDownload",
     [](SimDeviceIo& io) {
         io.AttachBridge(kPath, SimBridge::Enclosure());
         // The fault is tied to the write commands and not to time, so the disk vanishes at the
         // same point in the plain and the traced run. Otherwise their exchanges could not be
         // compared.
         io.Find(kPath)->faults.push_back({SimCommand::WriteBuffer, 10, FaultKind::Vanish});
     },
     kScreenUpdateFail},
    {"UpToDate",
     [](SimDeviceIo& io) { io.AttachBridge(kPath, SimBridge::Enclosure(kVersionUpToDate)); },
     kScreenUpToDate},
    {"PlainUsbDisk", [](SimDeviceIo& io) { io.AttachBridge(kPath, SimBridge::PlainDisk()); },
     kScreenNoDevice},
    {"TwoBridges",
     [](SimDeviceIo& io) {
         io.AttachBridge(kPath, SimBridge::Enclosure());
         io.AttachBridge("usbstor#/dev/sg3", SimBridge::Enclosure());
     },
     kScreenMultipleAttach},
};

class RecordAndReplay : public ::testing::TestWithParam<Scenario> {
protected:
    // Runs the form with UPDATE pressed where offered; the exchanges the simulator saw.
    std::vector<std::string> RunOnSimulator(const std::string* tracePath, FormOutcome& outcome) {
        // A new clock, port and disk list for each call let the plain and the traced run start
        // from the same state.
        SimClock clock;
        SimDeviceIo io(clock);
        SimDiskInterfaces disks(io);
        GetParam().attach(io);
        if (tracePath == nullptr) {
            outcome = RunForm(io, disks, true);
            return io.ExchangeLines();
        }
        std::string error;
        HostTraceFileOpener files;
        auto trace = TraceSession::Open(files, *tracePath, ExistingTrace::Replace, kTestTraceHeader,
                                        ProgramTraceImage(), io, disks, error);
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so the failure is added by hand. The caller then gets an empty list and an untouched
        // outcome.
        if (trace == nullptr) {
            ADD_FAILURE() << error;
            return {};
        }
        outcome = RunForm(trace->Io(), trace->Disks(), true);
        EXPECT_TRUE(trace->Finish(error)) << error;
        // The lines come from the simulator beneath the tracer, so they show what reached the
        // device and not what the trace claims.
        return io.ExchangeLines();
    }
};

TEST_P(RecordAndReplay, TheReplayedRunEndsAsTheRecordedOne) {
    TempTraceFile file;
    FormOutcome plain;
    FormOutcome recorded;
    const auto plainExchanges = RunOnSimulator(nullptr, plain);
    // Tracing changes nothing of what is sent.
    EXPECT_EQ(RunOnSimulator(&file.Path(), recorded), plainExchanges);
    EXPECT_EQ(recorded, plain);
    // Equal outcomes alone would also pass if both runs went wrong in the same way; the scenario's
    // own screen rules that out.
    EXPECT_EQ(recorded.screen, GetParam().screen);

    std::string error;
    const auto replay = ReplayDeviceIo::Load(file.Path(), ProgramTraceImage(), error);
    ASSERT_NE(replay, nullptr) << error;
    // The replay object stands in for both the device port and the disk list, because the two
    // kinds of event share one sequence in the trace.
    const FormOutcome replayed = RunForm(*replay, *replay, true);
    // An equal outcome is not enough: a form that asked for less than was recorded would leave
    // events over.
    EXPECT_TRUE(replay->Finished())
        << replay->Failure() << ", " << replay->EventsLeft() << " events left";
    EXPECT_EQ(replayed, recorded);
}

// CaseName turns the name field into part of the test's name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, RecordAndReplay, ::testing::ValuesIn(kScenarios), CaseName());

// A short recorded session, an INQUIRY and a piece written, played back by other requests.
struct Mismatch {
    const char* name;
    std::function<void(IDEAccess&, DiskInterfaces&)> run;
    const char* failure;  // what follows the trace's name; empty: the replay finishes
};

const std::vector<std::uint8_t> kPiece(1024, 0x5A);

void RecordedRequests(IDEAccess& ide) {
    std::uint8_t inquiry[kInquiryLength];
    ide.Inquiry(kPath, inquiry, sizeof inquiry);
    ide.WriteBufferCmd(kPath, 0, 2, kPiece.data(), 0, 1024);
}

const Mismatch kMismatches[] = {
    {"SameRequests", [](IDEAccess& ide, DiskInterfaces&) { RecordedRequests(ide); }, ""},
    {"OtherPath",
     [](IDEAccess& ide, DiskInterfaces&) {
         std::uint8_t inquiry[kInquiryLength];
         ide.Inquiry("usbstor#/dev/sg9", inquiry, sizeof inquiry);
     },
     " line 2: path differs: the trace has usbstor#/dev/sg2, the tool sent usbstor#/dev/sg9"},
    {"OtherShareMode",
     [](IDEAccess& ide, DiskInterfaces&) {
         ide.WriteBufferCmd(kPath, 0, 2, kPiece.data(), 0, 1024);
     },
     " line 2: share differs: the trace has rw, the tool sent excl"},
    {"OtherCommand",
     [](IDEAccess& ide, DiskInterfaces&) {
         std::uint8_t id[kBridgeIdLength];
         ide.ReadBridgeId(kPath, id);
     },
     " line 3: cdb differs: the trace has 120000002800000000000000, the tool sent "
     "df10000002000000000000ff"},
    {"OtherAllocationLength",
     [](IDEAccess& ide, DiskInterfaces&) {
         std::uint8_t inquiry[kInquiryLength];
         // The recorded length is 40, 0x28 in the fifth command byte; asking for 36 puts 0x24
         // there.
         ide.Inquiry(kPath, inquiry, 36);
     },
     " line 3: cdb differs: the trace has 120000002800000000000000, the tool sent "
     "120000002400000000000000"},
    {"OtherData",
     [](IDEAccess& ide, DiskInterfaces&) {
         std::uint8_t inquiry[kInquiryLength];
         ide.Inquiry(kPath, inquiry, sizeof inquiry);
         auto piece = kPiece;
         // Offsets count from zero and the command bytes stay the same, so only the comparison of
         // the data can find this change.
         piece[513] = 0;
         ide.WriteBufferCmd(kPath, 0, 2, piece.data(), 0, 1024);
     },
     " line 5: data at byte 513 differs: the trace has 0x5a, the tool sent 0x00"},
    {"MoreThanRecorded",
     [](IDEAccess& ide, DiskInterfaces&) {
         RecordedRequests(ide);
         RecordedRequests(ide);
     },
     ": the trace ends at line 7, but the tool asked for an open of usbstor#/dev/sg2 (rw)"},
    {"DiskListWhereAnOpenWasRecorded",
     [](IDEAccess&, DiskInterfaces& disks) { disks.GetPresentDisks(); },
     " line 2: the trace has an open, but the tool asked for the disk list"},
};

class ReplayMismatch : public ::testing::TestWithParam<Mismatch> {};

TEST_P(ReplayMismatch, TheFirstDifferenceStopsTheReplayNamingLineAndField) {
    TempTraceFile file;
    {
        // The inner block destroys the writer before the file is loaded again below. Only the
        // device port is traced, not the disk list, so the first event after the header is an
        // open.
        SimClock clock;
        SimDeviceIo io(clock);
        io.AttachBridge(kPath, SimBridge::Enclosure());
        std::string error;
        HostTraceFileOpener files;
        auto writer = TraceWriter::Create(files, file.Path(), ExistingTrace::Replace,
                                          kTestTraceHeader, ProgramTraceImage(), error);
        ASSERT_NE(writer, nullptr) << error;
        TracingDeviceIo traced(io, *writer);
        IDEAccess ide(traced);
        RecordedRequests(ide);
    }
    std::string error;
    const auto replay = ReplayDeviceIo::Load(file.Path(), ProgramTraceImage(), error);
    ASSERT_NE(replay, nullptr) << error;
    IDEAccess ide(*replay);
    GetParam().run(ide, *replay);

    const std::string expected = GetParam().failure;
    if (expected.empty()) {
        EXPECT_TRUE(replay->Finished()) << replay->Failure();
        return;
    }
    EXPECT_TRUE(replay->Stopped());
    // The message starts with the path the trace was loaded from, which differs from run to run,
    // so the table holds only what follows it.
    EXPECT_EQ(replay->Failure(), file.Path() + expected);
    // Once stopped, nothing opens any more, not even what the trace has next.
    const std::string failure = replay->Failure();
    // This INQUIRY is the request recorded first. It must return 0 and leave the first failure's
    // text in place, so that later requests cannot hide where the runs parted.
    std::uint8_t inquiry[kInquiryLength];
    EXPECT_EQ(ide.Inquiry(kPath, inquiry, sizeof inquiry), 0);
    EXPECT_EQ(replay->Failure(), failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayMismatch, ::testing::ValuesIn(kMismatches), CaseName());

// A trace edited by hand to send its INQUIRY to another disk, or on an open of another share
// mode, than the open before it: the replay compares each request with its open.
struct EditedRequest {
    const char* name;
    const char* request;  // the request line's path and share
    const char* failure;
};

const EditedRequest kEditedRequests[] = {
    {"AnotherInterfacePath", R"("path":"usbstor#/dev/sg9","share":"rw")",
     "t.jsonl line 4: path differs: the trace has usbstor#/dev/sg9, the tool sent "
     "usbstor#/dev/sg2"},
    {"AnotherShareMode", R"("path":"usbstor#/dev/sg2","share":"excl")",
     "t.jsonl line 4: share differs: the trace has excl, the tool sent rw"},
};

class ReplayEditedRequest : public ::testing::TestWithParam<EditedRequest> {};

TEST_P(ReplayEditedRequest, IsRefused) {
    const std::string text =
        std::string(R"({"format":"korvant-fwupdate-trace","version":1,"program":"p",)"
                    R"("program_version":"1","platform":"linux-x86_64","started":"x"})"
                    "\n"
                    R"({"event":"disks","t_us":1,"listed":true,"paths":["usbstor#/dev/sg2"]})"
                    "\n"
                    R"({"event":"open","t_us":2,"path":"usbstor#/dev/sg2","share":"rw",)"
                    R"("opened":true})"
                    "\n"
                    R"({"event":"request","t_us":3,)") +
        GetParam().request +
        R"(,"dir":"in","cdb":"120000002800000000000000","length":40,"timeout_s":10,)"
        R"("carried_out":true,"status":0,"transferred":40,"duration_us":1,"sense":"",)"
        R"("data":"00000602230000004765000000000000000000000000000000000000000000000000000000000000"})"
        "\n";
    Trace trace;
    std::string error;
    // Parsing must accept the edited text, since the disagreement between a request and its open
    // is only found during the replay.
    ASSERT_TRUE(ParseTrace(text, "t.jsonl", nullptr, trace, error)) << error;
    ReplayDeviceIo replay(std::move(trace));
    (void)replay.GetPresentDisks();
    IDEAccess ide(replay);
    std::uint8_t inquiry[kInquiryLength];
    EXPECT_EQ(ide.Inquiry(kPath, inquiry, sizeof inquiry), 0);
    EXPECT_EQ(replay.Failure(), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplayEditedRequest, ::testing::ValuesIn(kEditedRequests),
                         CaseName());

}  // namespace
