// A whole firmware update plus NVRAM flag on the simulated bridge with no device latency:
// the time of an update, its exchanges, and the tool's own cost per exchange, which is the
// update's time less the simulator's cost of answering the same requests.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "BenchEnclosure.h"

namespace {

using Enclosure = BenchEnclosure;

// The requests of one update, sent straight to the simulated port: what the simulator costs.
class Replay {
public:
    explicit Replay(const std::vector<ExchangeRecord>& exchanges)
        : exchanges_(exchanges), data_(kImageBufferSize), block_(2 * kBufferAlignment) {}

    void Run(SimDeviceIo& io) {
        io.ClearExchanges();
        for (const ExchangeRecord& exchange : exchanges_) {
            const DeviceHandle handle = io.Open(exchange.path.c_str(), exchange.share);
            auto* request = reinterpret_cast<PassThroughDirect*>(block_.data());
            std::memset(request, 0, sizeof *request);
            request->Length = sizeof *request;
            request->CdbLength = static_cast<std::uint8_t>(exchange.cdb.size());
            request->DataIn = exchange.dataIn ? kScsiIoctlDataIn : kScsiIoctlDataOut;
            request->DataTransferLength = exchange.transferLength;
            request->TimeOutValue = exchange.timeoutSeconds;
            request->DataBuffer = exchange.transferLength != 0 ? data_.data() : nullptr;
            std::memcpy(request->Cdb, exchange.cdb.data(), exchange.cdb.size());
            io.PassThrough(handle, *request);
            io.Close(handle);
        }
    }

private:
    std::vector<ExchangeRecord> exchanges_;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> block_;
};

// Exchanges per update, and the time per exchange.
void SetExchangeCounters(benchmark::State& state, std::size_t exchanges) {
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["per_exchange"] =
        benchmark::Counter(static_cast<double>(exchanges) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UpdateWithNvramFlag(benchmark::State& state) {
    Enclosure enclosure;
    std::size_t exchanges = 0;
    for (auto _ : state) {
        if (!enclosure.Update()) {
            state.SkipWithError("update failed");
            return;
        }
        exchanges = enclosure.io.Exchanges().size();
    }
    SetExchangeCounters(state, exchanges);
}
BENCHMARK(BM_UpdateWithNvramFlag)->Unit(benchmark::kMicrosecond);

void BM_SimulatorOnly(benchmark::State& state) {
    Enclosure enclosure;
    enclosure.Update();
    Replay replay(enclosure.io.Exchanges());
    const std::size_t exchanges = enclosure.io.Exchanges().size();
    for (auto _ : state) {
        replay.Run(enclosure.io);
    }
    SetExchangeCounters(state, exchanges);
}
BENCHMARK(BM_SimulatorOnly)->Unit(benchmark::kMicrosecond);

// The tool's own time: each iteration times an update and a replay of its requests and
// counts the difference, per update (the manual time) and per exchange (a counter).
void BM_ToolOwnCost(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Enclosure enclosure;
    enclosure.Update();
    Replay replay(enclosure.io.Exchanges());
    const auto exchanges = static_cast<double>(enclosure.io.Exchanges().size());
    double updateSeconds = 0;
    double replaySeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(enclosure.Update());
        const auto updated = Clock::now();
        replay.Run(enclosure.io);
        const auto replayed = Clock::now();
        const std::chrono::duration<double> update = updated - start;
        const std::chrono::duration<double> simulator = replayed - updated;
        state.SetIterationTime(std::max(update.count() - simulator.count(), 0.0));
        updateSeconds += update.count();
        replaySeconds += simulator.count();
    }
    const auto perUpdate = [&](double seconds) {
        return seconds * 1e6 / static_cast<double>(state.iterations());
    };
    state.counters["update_us"] = perUpdate(updateSeconds);
    state.counters["simulator_us"] = perUpdate(replaySeconds);
    state.counters["own_ns_per_exchange"] =
        perUpdate(updateSeconds - replaySeconds) * 1e3 / exchanges;
}
BENCHMARK(BM_ToolOwnCost)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
