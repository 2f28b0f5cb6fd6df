// The command-line update on the simulated bridge with no device latency, against the update
// engine alone (download, verification and NVRAM flag) on the same bridge: what the program
// adds to an update (the refresh, the version check, the progress, the reason, its output).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>
#include <vector>

#include "BenchEnclosure.h"
#include "cli/CliProgram.h"
#include "sim/SimCliPorts.h"
#include "sim/SimDiskInterfaces.h"
#include "sim/SimInstanceLock.h"
#include "sim/SimTraceFileOpener.h"

namespace {

// A console that keeps nothing, as a terminal that is not looked at.
class DiscardingConsole : public Console {
public:
    void Out(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
    void Err(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
    bool ErrorIsTerminal() const override { return terminal; }
    bool OutputIsError() const override { return false; }
    std::unique_ptr<Terminal> OpenTerminal() override { return nullptr; }
    bool terminal = false;
};

struct CliBench {
    BenchEnclosure enclosure;
    SimDiskInterfaces disks{enclosure.io};
    DiscardingConsole console;
    SimCliClock clock{enclosure.clock};
    SimHotplugEvents hotplug{enclosure.clock};
    SimSignalHold signals;
    SimOpenFailureReasons openFailures;
    SimMachine machine;
    SimTraceFileOpener traceOpener;

    // One run, as one process: it takes the machine's lock and gives it back at its end.
    bool Run(std::span<const std::string_view> arguments) {
        enclosure.io.ClearExchanges();
        SimInstanceLock lock(machine);
        const CliPorts ports{enclosure.io, disks,   enclosure.images, console, clock,
                             hotplug,      signals, openFailures,     lock,    traceOpener};
        return RunCli(arguments, ports, CliIdentity{"korvant-fwupdate-cli", "bench"}) == 0;
    }
    bool Update() {
        static constexpr std::string_view kArguments[] = {"update", "--yes"};
        return Run(kArguments);
    }
};

void BM_EngineOnly(benchmark::State& state) {
    BenchEnclosure enclosure;
    for (auto _ : state) {
        if (!enclosure.Update()) {
            state.SkipWithError("update failed");
            return;
        }
    }
    state.counters["exchanges"] = static_cast<double>(enclosure.io.Exchanges().size());
}
BENCHMARK(BM_EngineOnly)->Unit(benchmark::kMicrosecond);

void BM_CliUpdate(benchmark::State& state) {
    CliBench cli;
    cli.console.terminal = state.range(0) != 0;
    for (auto _ : state) {
        if (!cli.Update()) {
            state.SkipWithError("update failed");
            return;
        }
    }
    state.counters["exchanges"] = static_cast<double>(cli.enclosure.io.Exchanges().size());
}
BENCHMARK(BM_CliUpdate)->Arg(0)->Arg(1)->ArgName("terminal")->Unit(benchmark::kMicrosecond);

// The refresh and the version check the program runs before an update: the list command.
void BM_CliList(benchmark::State& state) {
    CliBench cli;
    static constexpr std::string_view kArguments[] = {"list"};
    for (auto _ : state) {
        if (!cli.Run(kArguments)) {
            state.SkipWithError("list failed");
            return;
        }
    }
    state.counters["exchanges"] = static_cast<double>(cli.enclosure.io.Exchanges().size());
}
BENCHMARK(BM_CliList)->Unit(benchmark::kMicrosecond);

// Each in turn on every iteration, so that they see the same machine state: the program's
// update, the engine alone, and the program's list (the refresh and version check it runs
// first, as the window does). Counters: the update over the engine (goal: at most 1.10), and
// the same without the refresh and version check, which are the core's own operations.
void BM_CliOverEngine(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    static constexpr std::string_view kList[] = {"list"};
    BenchEnclosure engine;
    CliBench cli;
    CliBench lister;
    double engineSeconds = 0;
    double cliSeconds = 0;
    double listSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool engineDid = engine.Update();
        const auto engineDone = Clock::now();
        const bool cliDid = cli.Update();
        const auto cliDone = Clock::now();
        const bool listed = lister.Run(kList);
        const auto listDone = Clock::now();
        if (!engineDid || !cliDid || !listed) {
            state.SkipWithError("a run failed");
            return;
        }
        const std::chrono::duration<double> engineTime = engineDone - start;
        const std::chrono::duration<double> cliTime = cliDone - engineDone;
        const std::chrono::duration<double> listTime = listDone - cliDone;
        engineSeconds += engineTime.count();
        cliSeconds += cliTime.count();
        listSeconds += listTime.count();
        state.SetIterationTime(std::max(cliTime.count() - engineTime.count(), 0.0));
    }
    const auto perRun = [&](double seconds) {
        return seconds * 1e6 / static_cast<double>(state.iterations());
    };
    state.counters["engine_us"] = perRun(engineSeconds);
    state.counters["cli_us"] = perRun(cliSeconds);
    state.counters["list_us"] = perRun(listSeconds);
    state.counters["cli_over_engine"] = cliSeconds / engineSeconds;
    state.counters["own_over_engine"] = (cliSeconds - listSeconds) / engineSeconds;
}
BENCHMARK(BM_CliOverEngine)->UseManualTime()->Unit(benchmark::kMicrosecond);

// update --trace against update, in turn on every iteration: the trace's cost per exchange
// (goal: at most 2 µs). The trace goes to /dev/null, so the disk's speed does not count.
void BM_TraceCostPerExchange(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    static constexpr std::string_view kTraced[] = {"update", "--yes", "--trace", "/dev/null"};
    CliBench plain;
    CliBench traced;
    double plainSeconds = 0;
    double tracedSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool plainDid = plain.Update();
        const auto plainDone = Clock::now();
        const bool tracedDid = traced.Run(kTraced);
        const auto tracedDone = Clock::now();
        if (!plainDid || !tracedDid) {
            state.SkipWithError("a run failed");
            return;
        }
        const std::chrono::duration<double> plainTime = plainDone - start;
        const std::chrono::duration<double> tracedTime = tracedDone - plainDone;
        plainSeconds += plainTime.count();
        tracedSeconds += tracedTime.count();
        state.SetIterationTime(std::max(tracedTime.count() - plainTime.count(), 0.0));
    }
    const auto exchanges = static_cast<double>(traced.enclosure.io.Exchanges().size());
    state.counters["exchanges"] = exchanges;
    state.counters["trace_us_per_exchange"] =
        (tracedSeconds - plainSeconds) * 1e6 / static_cast<double>(state.iterations()) / exchanges;
}
BENCHMARK(BM_TraceCostPerExchange)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
