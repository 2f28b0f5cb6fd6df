// The side-by-side measurement: the tool's whole update exchange sequence against a bare
// loop of SG_IO calls sending the same CDBs and data to the same device, the floor, in
// alternating rounds of the same run.
#include <algorithm>

#include "tests/vm/scenarios/BareSgIo.h"
#include "tests/vm/scenarios/FormScenarios.h"
#include "tests/vm/scenarios/Scenarios.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The floor: the same requests on one descriptor opened once. Returns the time they took,
// and how many did not end as the tool's did.
double ReplayFloor(BareSgIo& sg, const std::vector<RecordedExchange>& sequence, int& mismatches) {
    std::vector<SgRequest> requests;
    for (const RecordedExchange& exchange : sequence) {
        const ExchangeRecord& record = exchange.record;
        SgRequest request;
        request.cdb = record.cdb;
        request.dataIn = record.dataIn;
        request.data =
            record.dataIn ? std::vector<std::uint8_t>(record.transferLength) : exchange.dataOut;
        request.timeoutMs = record.timeoutSeconds * 1000;
        requests.push_back(std::move(request));
    }
    mismatches = 0;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const SgResult result = sg.Send(requests[i]);
        mismatches += result.Good() != (sequence[i].record.result == ExchangeResult::Good);
    }
    return Milliseconds(Clock::now() - start);
}

}  // namespace

void UpdateAgainstFloor(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool(scenario.events());
    scenario.events().DrainUntilQuiet(std::chrono::milliseconds(10));
    tool.Start();
    if (!scenario.Check(tool.Screen() == kScreenUpdateRequired, "update-required screen")) {
        return;
    }
    BareSgIo sg;
    if (!scenario.Check(sg.Open(enclosure->Disk().sgNode), "open the sg node for the floor")) {
        return;
    }
    std::vector<double> toolTimes;
    std::vector<double> floorTimes;
    std::size_t exchanges = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::size_t first = tool.io().Count();
        const auto start = Clock::now();
        const bool updated = tool.ClickUpdate();
        toolTimes.push_back(Milliseconds(Clock::now() - start));
        scenario.Check(updated, "update of round " + std::to_string(round + 1));
        std::vector<RecordedExchange> sequence;
        for (const RecordedExchange* exchange : tool.io().Since(first)) {
            if (exchange->record.result != ExchangeResult::OpenRefused) {
                sequence.push_back(*exchange);
            }
        }
        exchanges = sequence.size();
        int mismatches = 0;
        floorTimes.push_back(ReplayFloor(sg, sequence, mismatches));
        scenario.Check(mismatches == 0, std::to_string(mismatches) +
                                            " floor requests ended otherwise than the tool's");
    }
    const double toolMs = Median(toolTimes);
    const double floorMs = Median(floorTimes);
    scenario.Measure("update_exchanges", static_cast<double>(exchanges), "requests");
    scenario.Measure("update_tool_median", toolMs, "ms");
    scenario.Measure("update_floor_median", floorMs, "ms");
    scenario.Measure("update_ratio", toolMs / floorMs, "x");
    scenario.Measure("per_exchange_tool", toolMs / static_cast<double>(exchanges), "ms");
    scenario.Measure("per_exchange_floor", floorMs / static_cast<double>(exchanges), "ms");
    scenario.Measure("tool_sleeps", static_cast<double>(tool.io().SleptMs()), "ms");
    scenario.Note(toolMs / floorMs <= 1.10 ? "the update is within 1.10 of the floor"
                                           : "the update is NOT within 1.10 of the floor");
}
