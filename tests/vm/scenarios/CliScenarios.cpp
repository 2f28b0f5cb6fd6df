// The command-line program over the real kernel: an update with --trace checked against what
// the gadget received, the same with Ctrl-C in the middle of the download, and `list` timed
// against the window's refresh of the same devices.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim/ProgramTraceImage.h"
#include "tests/vm/common/CommandLog.h"
#include "tests/vm/common/SysFiles.h"
#include "tests/vm/scenarios/ProgramRun.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/WindowChecks.h"
#include "trace/TraceReader.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCliProgram = "/bin/korvant-fwupdate-cli";
constexpr const char* kCliTrace = "/tmp/cli-update.jsonl";
constexpr const char* kCliListTrace = "/tmp/cli-list.jsonl";
constexpr const char* kGadgetLog = "/tmp/cli-gadget.log";
constexpr const char* kInterruptedTrace = "/tmp/cli-interrupted.jsonl";
constexpr const char* kInterruptedLog = "/tmp/cli-interrupted-gadget.log";
constexpr int kInterruptedPiece = 10;
constexpr unsigned kOpWriteBuffer = 0x3B;
constexpr auto kUpdateTimeout = 120s;
constexpr auto kListTimeout = 60s;
constexpr int kListRounds = 7;
constexpr double kListAim = 1.2;
// Whether the kernel randomises a new process's address layout (0: it does not).
constexpr const char* kAddressLayout = "/proc/sys/kernel/randomize_va_space";

bool HaveCli(Scenario& scenario) {
    return scenario.Check(PathExists(kCliProgram), std::string(kCliProgram) + " is in the guest");
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The opcode of a command log line ("in 3c02...").
unsigned LoggedOpcode(const std::string& line) {
    const std::size_t cdb = line.find(' ') + 1;
    return static_cast<unsigned>(std::stoul(line.substr(cdb, 2), nullptr, 16));
}

// Commands of the bridge command set that only the tool sends: vendor opcodes and the
// firmware buffer's READ and WRITE BUFFER. The kernel sends the others by itself too.
bool OnlyTheToolSends(unsigned opcode) {
    return opcode == 0x3B || opcode == 0x3C || opcode >= 0xC0;
}

// Every request of the trace that was carried out on `path` against the gadget's log: each
// must be in the log, in order, with the same CDB, direction, length, status and bytes moved
// (compared by hash); what the log holds besides must be commands the kernel sends itself.
void CheckTraceAgainstGadget(Scenario& scenario, const Trace& trace, const std::string& path,
                             const std::vector<std::string>& logged) {
    std::size_t next = 0;
    std::size_t compared = 0;
    std::size_t kernelOwn = 0;
    for (const TraceEvent& event : trace.events) {
        if (event.kind != TraceEvent::Kind::Request || event.path != path || !event.carriedOut) {
            continue;
        }
        const std::string expected =
            CommandLogLine(event.cdb.data(), event.cdb.size(), event.dataIn, event.length,
                           event.status, event.data.data(), event.transferred);
        const auto found =
            std::find(logged.begin() + static_cast<long>(next), logged.end(), expected);
        if (!scenario.Check(found != logged.end(), "trace line " + std::to_string(event.line) +
                                                       " not received by the gadget as " +
                                                       expected)) {
            return;
        }
        for (auto skipped = logged.begin() + static_cast<long>(next); skipped != found; ++skipped) {
            ++kernelOwn;
            scenario.Check(
                !OnlyTheToolSends(LoggedOpcode(*skipped)),
                "the gadget received a tool command the trace does not hold: " + *skipped);
        }
        next = static_cast<std::size_t>(found - logged.begin()) + 1;
        ++compared;
    }
    for (std::size_t i = next; i < logged.size(); ++i) {
        ++kernelOwn;
        scenario.Check(!OnlyTheToolSends(LoggedOpcode(logged[i])),
                       "after the trace's last request the gadget received " + logged[i]);
    }
    scenario.Note(std::to_string(compared) + " traced requests matched the gadget's log; " +
                  std::to_string(kernelOwn) + " commands of the kernel's own beside");
    scenario.Check(compared > 0, "the trace holds requests to " + path);
}

// WRITE BUFFER commands: those of the trace sent to `path`, and those the gadget logged.
std::size_t TracedWriteBuffers(const Trace& trace, const std::string& path) {
    return static_cast<std::size_t>(
        std::count_if(trace.events.begin(), trace.events.end(), [&](const TraceEvent& event) {
            return event.kind == TraceEvent::Kind::Request && event.path == path &&
                   !event.cdb.empty() && event.cdb[0] == kOpWriteBuffer;
        }));
}
std::size_t LoggedWriteBuffers(const std::vector<std::string>& logged) {
    return static_cast<std::size_t>(std::count_if(
        logged.begin(), logged.end(),
        [](const std::string& line) { return LoggedOpcode(line) == kOpWriteBuffer; }));
}

std::string FirstLines(const std::string& text, std::size_t count) {
    std::istringstream lines(text);
    std::string shown;
    std::string line;
    for (std::size_t i = 0; i < count && std::getline(lines, line); ++i) {
        shown += "\n    " + line;
    }
    return shown;
}

// "1 disk lists, 15 opens; INQUIRY x6, ..." and when the events came.
std::string TracedSummary(const Trace& trace) {
    std::size_t lists = 0;
    std::size_t opens = 0;
    std::vector<RecordedExchange> requests;
    for (const TraceEvent& event : trace.events) {
        lists += event.kind == TraceEvent::Kind::Disks ? 1 : 0;
        opens += event.kind == TraceEvent::Kind::Open ? 1 : 0;
        if (event.kind == TraceEvent::Kind::Request) {
            requests.emplace_back().record.cdb = event.cdb;
        }
    }
    std::vector<const RecordedExchange*> listed;
    listed.reserve(requests.size());
    for (const RecordedExchange& request : requests) {
        listed.push_back(&request);
    }
    std::string text = std::to_string(lists) + " disk lists, " + std::to_string(opens) +
                       " opens; " + CommandSummary(listed);
    if (!trace.events.empty()) {
        const double firstMs = static_cast<double>(trace.events.front().timeUs) / 1000.0;
        const double lastMs = static_cast<double>(trace.events.back().timeUs) / 1000.0;
        text += "; the first event " + std::to_string(firstMs) +
                " ms after the trace was created, the last " + std::to_string(lastMs - firstMs) +
                " ms later";
    }
    return text;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The enclosure plugged in, told the image the programs carry, and logging every command it
// receives to `log`; null when a step failed (the scenario says which).
std::unique_ptr<EnclosureGadget> PlugLoggingEnclosure(Scenario& scenario, const char* log) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return nullptr;
    }
    {
        ToolUnderTest imageSource;  // only for the image the programs carry
        if (!TellGadgetTheImage(scenario, imageSource, *enclosure)) {
            return nullptr;
        }
    }
    if (!scenario.Check(enclosure->Control(std::string("log ") + log) == "ok",
                        "start the gadget's command log")) {
        return nullptr;
    }
    return enclosure;
}

}  // namespace

void CliUpdateTrace(Scenario& scenario) {
    if (!HaveCli(scenario)) {
        return;
    }
    auto enclosure = PlugLoggingEnclosure(scenario, kGadgetLog);
    if (!enclosure) {
        return;
    }
    const std::string path = "usbstor#" + enclosure->Disk().sgNode;
    const ProgramRun run =
        RunProgram({kCliProgram, "update", "--yes", "--trace", kCliTrace}, kUpdateTimeout);
    enclosure->Control("log off");
    scenario.Note("korvant-fwupdate-cli update --yes --trace: " + run.Text() +
                  FirstLines(run.out, 12));
    scenario.Check(run.exited && run.exitCode == 0, "the update exited with 0: " + run.Text());
    scenario.Check(enclosure->StateField("image") == "1" && enclosure->StateField("flag") == "0x40",
                   "image and NVRAM flag on the bridge: " + enclosure->Control("state"));

    Trace trace;
    std::string error;
    if (!scenario.Check(ReadTraceFile(kCliTrace, ProgramTraceImage(), trace, error),
                        "the trace reads: " + error)) {
        return;
    }
    scenario.Check(trace.header.program == "korvant-fwupdate-cli",
                   "the trace's program " + trace.header.program);
    CheckTraceAgainstGadget(scenario, trace, path, ReadLines(kGadgetLog));
}

void CliInterruptedUpdate(Scenario& scenario) {
    if (!HaveCli(scenario)) {
        return;
    }
    auto enclosure = PlugLoggingEnclosure(scenario, kInterruptedLog);
    if (!enclosure) {
        return;
    }
    const std::string path = "usbstor#" + enclosure->Disk().sgNode;
    const StartedProgram started =
        StartProgram({kCliProgram, "update", "--yes", "--trace", kInterruptedTrace});
    // The survey before the download sends no WRITE BUFFER: the count is the download's.
    // The gadget sends SIGINT while that piece waits for its status and holds the status
    // back, so the signal comes while the program's SG_IO call waits for the bridge.
    const std::string armed =
        started.pid > 0
            ? enclosure->Control("interrupt-at WRITE_BUFFER " + std::to_string(kInterruptedPiece) +
                                 " " + std::to_string(started.pid))
            : "not started";
    const ProgramRun run = FinishProgram(started, kUpdateTimeout);
    enclosure->Control("log off");
    scenario.Note("korvant-fwupdate-cli update --yes --trace, SIGINT at WRITE BUFFER " +
                  std::to_string(kInterruptedPiece) + ": " + run.Text() + FirstLines(run.err, 4));
    scenario.Check(armed == "ok", "arm the interrupt: " + armed);
    scenario.Check(enclosure->StateNumber("interrupts") == 1,
                   "the gadget sent SIGINT during a WRITE BUFFER: " + enclosure->Control("state"));
    scenario.Check(run.exited && run.exitCode == 1, "exit 1 after a held signal: " + run.Text());
    scenario.Check(run.err.find("interrupted: the signal was held until the update had ended") !=
                       std::string::npos,
                   "the held signal is reported");
    scenario.Check(enclosure->StateField("image") == "1" && enclosure->StateField("flag") == "0x40",
                   "the update ran to its end: " + enclosure->Control("state"));

    Trace trace;
    std::string error;
    if (!scenario.Check(ReadTraceFile(kInterruptedTrace, ProgramTraceImage(), trace, error),
                        "the trace reads: " + error)) {
        return;
    }
    const std::vector<std::string> logged = ReadLines(kInterruptedLog);
    const std::size_t received = LoggedWriteBuffers(logged);
    const std::size_t traced = TracedWriteBuffers(trace, path);
    scenario.Note("the gadget received " + std::to_string(received) +
                  " WRITE BUFFER commands; the trace holds " + std::to_string(traced));
    scenario.Check(received == traced,
                   "every WRITE BUFFER the bridge received is in the trace, "
                   "once: " +
                       std::to_string(received) + " received, " + std::to_string(traced) +
                       " traced");
    CheckTraceAgainstGadget(scenario, trace, path, logged);
}

void CliListAgainstWindow(Scenario& scenario) {
    if (!HaveCli(scenario)) {
        return;
    }
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool;
    tool.Start();
    CheckStartScreen(scenario, tool, "beside the command-line program");
    const std::string path = "usbstor#" + enclosure->Disk().sgNode;

    // What each of them sends: one traced `list`, one refresh of the window.
    const ProgramRun listed =
        RunProgram({kCliProgram, "list", "--trace", kCliListTrace}, kListTimeout);
    scenario.Note("korvant-fwupdate-cli list: " + listed.Text() + FirstLines(listed.out, 8));
    scenario.Check(listed.exited && listed.exitCode == 0, "list exited with 0");
    scenario.Check(listed.out.find(path) != std::string::npos, "list names " + path);
    Trace trace;
    std::string error;
    if (scenario.Check(ReadTraceFile(kCliListTrace, ProgramTraceImage(), trace, error),
                       "the list's trace: " + error)) {
        scenario.Note("list sends: " + TracedSummary(trace));
    }
    const std::size_t before = tool.io().Count();
    tool.form().btn_RefreshClick(&tool.form().btn_Refresh);
    scenario.Note("the window's refresh sends: " + CommandSummary(tool.io().Since(before)));
    const auto listStart = Clock::now();
    const auto disks = tool.disks().GetPresentDisks();
    std::uint32_t members = 0;
    char member[kInterfacePathSize];
    while (disks && disks->EnumInterface(members) &&
           disks->GetInterfacePath(members, member, sizeof member)) {
        ++members;
    }
    scenario.Note("the udev disk list alone: " + std::to_string(members) + " disks in " +
                  std::to_string(Seconds(Clock::now() - listStart) * 1000.0) + " ms");

    // Alternating rounds of the same run: the window's refresh, a window started anew (its
    // constructor runs the first refresh, as `list` does in a new process), the whole `list`
    // program, the program doing nothing but `--version` (start-up and exit), and two floors:
    // a bare exec, and a C++ program without Qt (the gadget, printing its usage).
    std::vector<double> refresh, windowStart, list, version, exec, plainCpp, ratios, ownRatios;
    for (int round = 0; round < kListRounds; ++round) {
        auto start = Clock::now();
        tool.form().btn_RefreshClick(&tool.form().btn_Refresh);
        refresh.push_back(Seconds(Clock::now() - start) * 1000.0);
        {
            ToolUnderTest fresh;
            start = Clock::now();
            fresh.Start();
            windowStart.push_back(Seconds(Clock::now() - start) * 1000.0);
        }
        const ProgramRun run = RunProgram({kCliProgram, "list"}, kListTimeout);
        list.push_back(run.seconds * 1000.0);
        scenario.Check(run.exited && run.exitCode == 0,
                       "list of round " + std::to_string(round + 1) + ": " + run.Text());
        version.push_back(RunProgram({kCliProgram, "--version"}, kListTimeout).seconds * 1000.0);
        exec.push_back(RunProgram({"/bin/true"}, kListTimeout).seconds * 1000.0);
        plainCpp.push_back(RunProgram({scenario.gadgetProgram()}, kListTimeout).seconds * 1000.0);
        ratios.push_back(list.back() / refresh.back());
        ownRatios.push_back((list.back() - version.back()) / refresh.back());
    }
    CheckStartScreen(scenario, tool, "after the timed rounds");
    const double ratio = Median(ratios);
    scenario.Measure("window_refresh_median", Median(refresh), "ms");
    scenario.Measure("window_start_median", Median(windowStart), "ms");
    scenario.Measure("cli_list_median", Median(list), "ms");
    scenario.Measure("cli_version_median", Median(version), "ms");
    scenario.Measure("bare_exec_median", Median(exec), "ms");
    scenario.Measure("cpp_without_qt_exec_median", Median(plainCpp), "ms");
    scenario.Measure("cli_list_ratio", ratio, "x");
    scenario.Measure("cli_list_less_startup_ratio", Median(ownRatios), "x");
    scenario.Note(ratio <= kListAim ? "list is within 1.2 of the window's refresh"
                                    : "list is NOT within 1.2 of the window's refresh");

    // The emulator translates a process's code anew wherever it is mapped at an address it
    // has not run from before, as it is in every new process while the kernel randomises the
    // layout. The same rounds with the layout fixed show what of the gap is that translation,
    // which a real processor does not do. Measured only; the figures above are the verdict.
    const std::optional<std::string> layout = ReadAttribute(kAddressLayout);
    if (!layout || !WriteAttribute(kAddressLayout, "0")) {
        scenario.Note("the address layout cannot be fixed: no rounds without it");
        return;
    }
    std::vector<double> fixedRefresh, fixedList, fixedRatios;
    for (int round = 0; round < kListRounds; ++round) {
        const auto start = Clock::now();
        tool.form().btn_RefreshClick(&tool.form().btn_Refresh);
        fixedRefresh.push_back(Seconds(Clock::now() - start) * 1000.0);
        fixedList.push_back(RunProgram({kCliProgram, "list"}, kListTimeout).seconds * 1000.0);
        fixedRatios.push_back(fixedList.back() / fixedRefresh.back());
    }
    WriteAttribute(kAddressLayout, *layout);
    scenario.Measure("fixed_layout_window_refresh_median", Median(fixedRefresh), "ms");
    scenario.Measure("fixed_layout_cli_list_median", Median(fixedList), "ms");
    scenario.Measure("fixed_layout_cli_list_ratio", Median(fixedRatios), "x");
}
