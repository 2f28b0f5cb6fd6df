// The cost of a trace: one firmware update plus NVRAM flag on the simulated bridge with no
// device latency, without a trace and with every exchange written to a new trace file in the
// temporary folder. Each iteration of BM_TraceCost times one update of each kind and counts
// the difference, per update (the manual time) and per exchange (a counter). The file's
// creation is not timed; writing out what is left in its buffer at the end is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "../update/BenchEnclosure.h"
#include "linux/trace/LinuxTraceFileOpener.h"
#include "sim/ProgramTraceImage.h"
#include "trace/TracingDeviceIo.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPath = "usbstor#sim0";

// The update engine over a given device I/O port.
struct Update {
    explicit Update(DeviceIo& io) : ide(io), download(ide, images, ui) {}

    bool Run() {
        return download.UpdateFirmware(kPath) != 0 &&
               WriteNvramFlag(ide, ui, kPath, kUpdateNvramAddress, false, kChipTypeTarget) != 0;
    }

    IDEAccess ide;
    NullUiHost ui;
    EmbeddedResourceStore images = ProgramResourceStore();
    FirmwareDownload download;
};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void BM_TraceCost(benchmark::State& state) {
    SimClock clock;
    SimDeviceIo io(clock);
    io.AttachBridge(kPath, SimBridge::Enclosure());
    Update plain(io);
    const std::string path =
        (std::filesystem::temp_directory_path() / "korvant-trace-bench.jsonl").string();
    LinuxTraceFileOpener files;
    double plainSeconds = 0;
    double tracedSeconds = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::filesystem::remove(path);  // a new file, as a run makes
        std::string error;
        auto writer = TraceWriter::Create(files, path, ExistingTrace::Refuse,
                                          {"trace_bench", "1.0.0"}, ProgramTraceImage(), error);
        if (!writer) {
            state.SkipWithError(error.c_str());
            return;
        }
        TracingDeviceIo tracingIo(io, *writer);
        Update traced(tracingIo);

        io.ClearExchanges();
        const auto start = Clock::now();
        const bool plainUpdated = plain.Run();
        const auto plainEnd = Clock::now();
        const bool tracedUpdated = traced.Run();
        const bool written = writer->Finish(error);
        const auto tracedEnd = Clock::now();
        if (!plainUpdated || !tracedUpdated || !written) {
            state.SkipWithError(written ? "update failed" : error.c_str());
            return;
        }
        const double plainRun = Seconds(plainEnd - start);
        const double tracedRun = Seconds(tracedEnd - plainEnd);
        state.SetIterationTime(std::max(tracedRun - plainRun, 0.0));
        plainSeconds += plainRun;
        tracedSeconds += tracedRun;
        bytes = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    const auto exchanges = static_cast<double>(io.Exchanges().size()) / 2;
    const auto perUpdate = [&](double seconds) {
        return seconds * 1e6 / static_cast<double>(state.iterations());
    };
    state.counters["exchanges"] = exchanges;
    state.counters["plain_us"] = perUpdate(plainSeconds);
    state.counters["traced_us"] = perUpdate(tracedSeconds);
    state.counters["trace_ns_per_exchange"] =
        perUpdate(tracedSeconds - plainSeconds) * 1e3 / exchanges;
    state.counters["trace_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TraceCost)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
