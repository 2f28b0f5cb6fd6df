// Fuzz target: arbitrary bytes as a trace file, read by the strict reader and, where it
// accepts them, played back through the replay port under the command-line program's list
// and update --yes. Besides crashes, sanitizer reports, hangs and leaks, a trace refused
// without a message breaks the target with a trap.
#include <cstdint>
#include <string>
#include <string_view>

#include "CliRun.h"
#include "sim/ProgramTraceImage.h"
#include "sim/ReplayDeviceIo.h"
#include "trace/TraceReader.h"

namespace {

void Replay(const Trace& trace, const std::vector<std::string_view>& arguments) {
    SimClock clock;
    ReplayDeviceIo replay(trace);
    RunCliOnce(replay, replay, clock, arguments);
    if (replay.Stopped() && replay.Failure().empty()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Trace trace;
    std::string error;
    if (!ParseTrace(text, "fuzz.jsonl", ProgramTraceImage(), trace, error)) {
        if (error.empty()) {
            __builtin_trap();  // refused without a message
        }
        return 0;
    }
    Replay(trace, {"list"});
    Replay(trace, {"update", "--yes"});
    return 0;
}
