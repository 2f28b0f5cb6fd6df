// The trace of a run: every open, request and disk list written with the fields the port saw,
// read back by the strict reader; a file that cannot be created is refused.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "TraceRig.h"
#include "device/IDEAccess.h"
#include "sim/ProgramTraceImage.h"
#include "support/SimFixture.h"
#include "trace/JsonText.h"
#include "trace/TraceReader.h"
#include "trace/TraceSession.h"

namespace {

// The one path with a bridge behind it. kGonePath is not attached, so opening it is refused.
constexpr const char* kBridgePath = "usbstor#sim0";
constexpr const char* kGonePath = "usbstor#gone";

// Records through a real TraceWriter into a temporary file, over the simulated devices that
// SimFixture provides as io and disks. A test wraps one of these in its tracing counterpart, uses
// it, and calls ReadBack once at the end.
class TraceRecord : public SimFixture {
protected:
    void SetUp() override {
        bridge = io.AttachBridge(kBridgePath, SimBridge::Enclosure());
        std::string error;
        // Replace lets the test run even if an earlier, interrupted run left a file of the same
        // name. A failed assertion below ends SetUp, and the test body is then skipped, so tests
        // may use writer without checking it.
        writer = TraceWriter::Create(files, file.Path(), ExistingTrace::Replace, kTestTraceHeader,
                                     ProgramTraceImage(), error);
        ASSERT_NE(writer, nullptr) << error;
    }

    // Finishes the writer before opening the file, so the reader gets the complete trace; nothing
    // may be recorded after this call. It uses EXPECT rather than ASSERT because a fatal assertion
    // needs a function returning void. The image is the one the writer was given, so data stored
    // as references can be resolved.
    Trace ReadBack() {
        std::string error;
        EXPECT_TRUE(writer->Finish(error)) << error;
        Trace trace;
        EXPECT_TRUE(ReadTraceFile(file.Path(), ProgramTraceImage(), trace, error)) << error;
        return trace;
    }

    // Members are destroyed in reverse order: the writer goes first, then the file is removed.
    // Removing a file that is still open fails on some platforms.
    HostTraceFileOpener files;
    TempTraceFile file;
    std::shared_ptr<SimBridge> bridge;
    std::unique_ptr<TraceWriter> writer;
};

TEST_F(TraceRecord, HeaderNamesFormatProgramAndPlatform) {
    const Trace trace = ReadBack();
    EXPECT_EQ(trace.header.program, "trace-tests");
    EXPECT_EQ(trace.header.programVersion, "1.0.0");
    EXPECT_EQ(trace.header.platform, TraceHeader::TracePlatformName());
    // The start time differs from run to run, so its length is checked and not its value.
    EXPECT_EQ(trace.started.size(), std::string("2026-12-21T01:02:03Z").size());
    EXPECT_TRUE(trace.events.empty());
    std::ifstream in(file.Path());
    std::string first;
    std::getline(in, first);
    // Looks at the raw text because the reader takes versions 1 and 2 alike and would not show
    // which one was written.
    EXPECT_TRUE(first.starts_with(R"({"format":"korvant-fwupdate-trace","version":2,)")) << first;
}

// Drives four calls through IDEAccess and compares the trace with the simulator's own record of
// them. The simulator keeps one record per exchange, while the trace has an open and a request for
// it, so the two lists are walked at different speeds.
TEST_F(TraceRecord, EveryExchangeKeepsWhatThePortSaw) {
    TracingDeviceIo traced(io, *writer);
    IDEAccess tracedIde(traced);
    std::uint8_t inquiry[kInquiryLength] = {};
    ASSERT_EQ(tracedIde.Inquiry(kBridgePath, inquiry, sizeof inquiry), 1);
    const std::vector<std::uint8_t> piece(1024, 0x5A);
    tracedIde.WriteBufferCmd(kBridgePath, 0, 2, piece.data(), 0, 1024);
    // Added after the first two calls, so it affects the bridge ID read alone. That read returns
    // 0, and no REQUEST SENSE follows it.
    io.Find(kBridgePath)->faults.push_back({SimCommand::BridgeId, 1, FaultKind::CheckCondition});
    std::uint8_t id[kBridgeIdLength] = {};
    EXPECT_EQ(tracedIde.ReadBridgeId(kBridgePath, id), 0);
    EXPECT_EQ(tracedIde.Inquiry(kGonePath, inquiry, sizeof inquiry), 0);

    const Trace trace = ReadBack();
    const auto& sim = io.Exchanges();
    // The refused write is followed by a REQUEST SENSE. Each request comes after its open; the
    // refused open stands alone.
    ASSERT_EQ(sim.size(), 5u);
    // Inquiry, write, sense and bridge ID give an open and a request each, which makes 8, and the
    // refused open of kGonePath makes 9. The requests are therefore events 1, 3, 5 and 7, and the
    // refused open is event 8.
    ASSERT_EQ(trace.events.size(), 9u);
    std::size_t simIndex = 0;
    for (const TraceEvent& event : trace.events) {
        SCOPED_TRACE("line " + std::to_string(event.line));
        const ExchangeRecord& exchange = sim[simIndex];
        EXPECT_EQ(event.path, exchange.path);
        EXPECT_EQ(event.share, exchange.share);
        if (event.kind == TraceEvent::Kind::Open) {
            EXPECT_EQ(event.opened, exchange.result != ExchangeResult::OpenRefused);
            // A granted open shares its record with the request that follows, so the index waits
            // for that request. A refused open has no request and uses up its record here.
            simIndex += event.opened ? 0 : 1;
            continue;
        }
        ASSERT_EQ(event.kind, TraceEvent::Kind::Request);
        EXPECT_EQ(event.dataIn, exchange.dataIn);
        EXPECT_EQ(event.cdb, exchange.cdb);
        EXPECT_EQ(event.length, exchange.transferLength);
        EXPECT_EQ(event.timeoutSeconds, exchange.timeoutSeconds);
        EXPECT_EQ(event.carriedOut, exchange.result != ExchangeResult::Failed);
        EXPECT_EQ(event.status, exchange.status);
        EXPECT_EQ(event.transferred, exchange.transferred);
        // The data have the length asked for even when fewer bytes were transferred; the reader
        // refuses a request where the two differ.
        EXPECT_EQ(event.data.size(), event.length);
        EXPECT_TRUE(event.sense.empty());
        ++simIndex;
    }
    // The data in full, both ways.
    EXPECT_EQ(trace.events[1].data, std::vector<std::uint8_t>(inquiry, inquiry + kInquiryLength));
    EXPECT_EQ(trace.events[3].data, piece);
    EXPECT_FALSE(trace.events[3].dataIn);
    EXPECT_EQ(trace.events[7].status, kScsiStatusCheckCondition);
    EXPECT_FALSE(trace.events[8].opened);
}

// The bridge from SetUp is entry 0 and the path attached here is entry 1. Wrapping the disk list
// must not change what the caller sees, and a failure must be recorded as such rather than left
// out.
TEST_F(TraceRecord, DiskListsKeepEveryPathAndTheirFailures) {
    io.Attach("usbstor#a\"b\\c\x01\xE9", nullptr);  // bytes that JSON must escape
    TracingDiskInterfaces traced(disks, *writer);
    {
        const auto set = traced.GetPresentDisks();
        ASSERT_NE(set, nullptr);
        char path[256];
        ASSERT_TRUE(set->EnumInterface(1));
        ASSERT_TRUE(set->GetInterfacePath(1, path, sizeof path));
        EXPECT_STREQ(path, "usbstor#a\"b\\c\x01\xE9");
        EXPECT_FALSE(set->GetInterfacePath(1, path, 4));  // too small, as the real set says
        EXPECT_FALSE(set->EnumInterface(2));
    }
    disks.failDetailAt = 0;
    // The returned set is dropped without being asked for a path, yet the trace holds its list:
    // recording does not depend on what the caller reads from the set.
    traced.GetPresentDisks();
    disks.failWhole = true;
    EXPECT_EQ(traced.GetPresentDisks(), nullptr);

    const Trace trace = ReadBack();
    // Three lists for three calls of GetPresentDisks; the queries on the first set add no events.
    ASSERT_EQ(trace.events.size(), 3u);
    using Paths = std::vector<std::optional<std::string>>;
    EXPECT_EQ(trace.events[0].disks, (Paths{kBridgePath, "usbstor#a\"b\\c\x01\xE9"}));
    // The entry whose detail failed stays as an empty one, so the second path keeps index 1.
    EXPECT_EQ(trace.events[1].disks, (Paths{std::nullopt, "usbstor#a\"b\\c\x01\xE9"}));
    EXPECT_FALSE(trace.events[2].disks.has_value());
}

TEST(TraceText, StringsEscapeEveryByteThatIsNotPrintableAscii) {
    std::string out;
    AppendJsonString(out, std::string("a\"\\\n\x7F\xFF", 6));
    EXPECT_EQ(out, R"("a\"\\\u000a\u007f\u00ff")");
    out.clear();
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xFF};
    AppendHex(out, bytes, sizeof bytes);
    // Appends straight after the hex digits with no separator: 00 0a ff gives "000aff", followed
    // by the largest 32-bit value.
    AppendUnsigned(out, 4294967295u);
    EXPECT_EQ(out, "000aff4294967295");
}

TEST(TraceText, HexHasTwoDigitsForEveryByteValueAtEveryAlignment) {
    // Three bytes more than 256, so that a window of 256 bytes still fits at offset 3. Values wrap
    // after 255, so a window at any of the four offsets holds each byte value once; at offset 3 it
    // runs from 3 to 255 and then 0, 1, 2.
    std::vector<std::uint8_t> bytes(256 + 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t offset = 0; offset < 4; ++offset) {
        std::string hex;
        AppendHex(hex, bytes.data() + offset, 256);
        ASSERT_EQ(hex.size(), 512u);
        for (std::size_t i = 0; i < 256; ++i) {
            char expected[3];
            (void)std::snprintf(expected, sizeof expected, "%02x", bytes[offset + i]);
            ASSERT_EQ(hex.substr(2 * i, 2), expected) << "byte " << i << ", offset " << offset;
        }
    }
}

// The parent folder does not exist, so creation fails. The session must find this out before it
// uses the ports it was given: a run whose trace cannot be kept leaves no exchange and no disk
// enumeration behind.
TEST_F(TraceRecord, AFileThatCannotBeCreatedIsRefusedBeforeAnyDeviceIsTouched) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "no-such-folder" / "x.jsonl").string();
    std::string error;
    EXPECT_EQ(TraceSession::Open(files, path, ExistingTrace::Refuse, kTestTraceHeader, nullptr, io,
                                 disks, error),
              nullptr);
    EXPECT_NE(error.find("cannot create the trace file \"" + path + "\""), std::string::npos)
        << error;
    EXPECT_TRUE(io.Exchanges().empty());
    EXPECT_EQ(disks.enumerations, 0);
}

#ifdef __linux__
// A file that takes nothing: a regular file while the process may write no byte to files.
TEST(TraceCreate, AFileThatTakesNothingIsRefusedAtItsHeader) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "takes-nothing.jsonl").string();
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit none = before;
    // Lowers the soft limit alone. The hard limit stays, so an ordinary process is allowed to
    // raise the soft one again afterwards.
    none.rlim_cur = 0;
    // A write beyond the limit raises SIGXFSZ, which ends the process by default. Once ignored,
    // the write fails with an error instead, so this must come before the limit is set.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    std::string error;
    HostTraceFileOpener files;
    // The result is kept in a variable and checked after the limit is restored, because a failure
    // reported under the limit could not be written to a file either.
    const bool refused = TraceWriter::Create(files, path, ExistingTrace::Replace, kTestTraceHeader,
                                             nullptr, error) == nullptr;
    (void)::setrlimit(RLIMIT_FSIZE, &before);
    (void)std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(refused);
    // The message says "write", not "create": an empty file can still be made under the limit, and
    // the first bytes of the header are what fails.
    EXPECT_NE(error.find("cannot write the trace file \"" + path + "\""), std::string::npos)
        << error;
}
#endif

}  // namespace
