// The side-by-side measurements: the tool's whole update exchange sequence against a bare
// loop of SG_IO calls sending the same CDBs and data to the same device, the floor, in
// alternating rounds of the same run; and the tool's exclusive opens against its shared ones.
#include <fcntl.h>

#include <algorithm>

#include "device/IDEAccess.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "sim/ScriptedUiHost.h"
#include "tests/vm/scenarios/BareSgIo.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/WindowChecks.h"
#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

namespace {

constexpr int kRounds = 7;
// As many opens of each kind per round as the update makes exclusive ones.
constexpr int kOpensPerRound = 66;

double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<SgRequest> Requests(const std::vector<RecordedExchange>& sequence) {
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
    return requests;
}

// The floor: the same requests on one descriptor opened once, or (`openEach`) with an open
// and a close around each request, as the tool's transport makes them. Returns the time they
// took and describes the requests that did not end as the tool's did.
double ReplayFloor(const std::string& node, const std::vector<RecordedExchange>& sequence,
                   bool openEach, std::vector<std::string>& mismatches) {
    std::vector<SgRequest> requests = Requests(sequence);
    mismatches.clear();
    BareSgIo once;
    if (!openEach && !once.Open(node)) {
        mismatches.push_back("cannot open " + node);
        return 0;
    }
    const auto start = Clock::now();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SgResult result;
        if (openEach) {
            BareSgIo each;
            const int share = requests[i].dataIn ? 0 : O_EXCL;
            if (each.Open(node, O_NONBLOCK | share)) {
                result = each.Send(requests[i]);
            }
        } else {
            result = once.Send(requests[i]);
        }
        if (result.Good() != (sequence[i].record.result == ExchangeResult::Good)) {
            mismatches.push_back(sequence[i].Text() + " / floor " + result.Text());
        }
    }
    return Milliseconds(Clock::now() - start);
}

// The time of one open and close of `path` with `share` through the tool's transport, in ms,
// averaged over a round; false in `opened` when an open was refused.
double OpenCloseMs(DeviceIo& io, const std::string& path, ShareMode share, bool& opened) {
    const auto start = Clock::now();
    for (int i = 0; i < kOpensPerRound; ++i) {
        const DeviceHandle handle = io.Open(path.c_str(), share);
        if (handle == kInvalidDeviceHandle) {
            opened = false;
            continue;
        }
        io.Close(handle);
    }
    return Milliseconds(Clock::now() - start) / kOpensPerRound;
}

}  // namespace

void UpdateAgainstFloor(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    ToolUnderTest tool;
    tool.Start();
    if (!scenario.Check(tool.Screen() == kScreenUpdateRequired, "update-required screen")) {
        return;
    }
    const std::string node = enclosure->Disk().sgNode;
    std::vector<double> toolTimes;
    std::vector<double> floorTimes;
    std::vector<double> openEachTimes;
    std::vector<double> engineTimes;
    std::vector<double> unrecordedTimes;
    std::vector<double> enginePassThrough;  // of the engine's time: in SG_IO requests
    // and in opening and closing the node, shared and exclusive
    std::vector<double> engineSharedOpenClose;
    std::vector<double> engineExclusiveOpenClose;
    std::vector<double> sharedOpenTimes;
    std::vector<double> exclusiveOpenTimes;
    std::size_t exchanges = 0;
    // The update engine alone, without the window and its message pumps, on the same path.
    SimClock quietClock;
    ScriptedUiHost quietUi(quietClock);
    FirmwareDownload engine(tool.ide(), tool.resources(), quietUi);
    // And the same on a transport of its own that nothing records.
    SgIoDeviceIo unrecordedIo;
    IDEAccess unrecordedIde(unrecordedIo);
    FirmwareDownload unrecordedEngine(unrecordedIde, tool.resources(), quietUi);
    const std::string path = tool.SelectedPath();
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
        const RecordingDeviceIo::Spent before = tool.io().TimeSpent();
        const auto engineStart = Clock::now();
        scenario.Check(engine.UpdateFirmware(path.c_str()) == 1 &&
                           WriteNvramFlag(tool.ide(), quietUi, path.c_str(), kUpdateNvramAddress,
                                          false, tool.form().CurrentChip) == 1,
                       "the engine's update of round " + std::to_string(round + 1));
        engineTimes.push_back(Milliseconds(Clock::now() - engineStart));
        const RecordingDeviceIo::Spent& after = tool.io().TimeSpent();
        enginePassThrough.push_back(Milliseconds(after.passThrough - before.passThrough));
        engineSharedOpenClose.push_back(Milliseconds(after.openClose[0] - before.openClose[0]));
        engineExclusiveOpenClose.push_back(Milliseconds(after.openClose[1] - before.openClose[1]));
        const auto unrecordedStart = Clock::now();
        scenario.Check(unrecordedEngine.UpdateFirmware(path.c_str()) == 1 &&
                           WriteNvramFlag(unrecordedIde, quietUi, path.c_str(), kUpdateNvramAddress,
                                          false, tool.form().CurrentChip) == 1,
                       "the unrecorded engine's update of round " + std::to_string(round + 1));
        unrecordedTimes.push_back(Milliseconds(Clock::now() - unrecordedStart));
        bool opened = true;
        sharedOpenTimes.push_back(OpenCloseMs(tool.io(), path, ShareMode::ReadWrite, opened));
        exclusiveOpenTimes.push_back(OpenCloseMs(tool.io(), path, ShareMode::Exclusive, opened));
        scenario.Check(opened, "every open of round " + std::to_string(round + 1));
        // The floor's descriptor is open only while it runs: the tool's exclusive opens fail
        // while another descriptor is open.
        for (const bool openEach : {false, true}) {
            std::vector<std::string> mismatches;
            (openEach ? openEachTimes : floorTimes)
                .push_back(ReplayFloor(node, sequence, openEach, mismatches));
            // Not a verdict on the tool (the update itself is checked above), but worth
            // seeing: a request of the tool that failed where the same one did not, or back.
            if (!mismatches.empty()) {
                scenario.Note("round " + std::to_string(round + 1) + ": " +
                              std::to_string(mismatches.size()) +
                              " floor requests ended otherwise than the tool's, first: " +
                              mismatches.front());
            }
        }
    }
    // Each round's tool time against the floors of the same round: drift of the emulator's
    // speed during the run cancels out.
    std::vector<double> ratios;
    std::vector<double> openEachRatios;
    std::vector<double> openRatios;
    std::vector<double> unrecordedRatios;
    for (std::size_t i = 0; i < toolTimes.size(); ++i) {
        ratios.push_back(toolTimes[i] / floorTimes[i]);
        openEachRatios.push_back(toolTimes[i] / openEachTimes[i]);
        unrecordedRatios.push_back(unrecordedTimes[i] / openEachTimes[i]);
        openRatios.push_back(exclusiveOpenTimes[i] / sharedOpenTimes[i]);
    }
    const double toolMs = Median(toolTimes);
    const double floorMs = Median(floorTimes);
    const double ratio = Median(ratios);
    scenario.Measure("update_exchanges", static_cast<double>(exchanges), "requests");
    scenario.Measure("update_tool_median", toolMs, "ms");
    scenario.Measure("update_floor_median", floorMs, "ms");
    scenario.Measure("update_floor_open_each_median", Median(openEachTimes), "ms");
    scenario.Measure("update_ratio", ratio, "x");
    scenario.Measure("update_ratio_to_open_each", Median(openEachRatios), "x");
    scenario.Measure("update_engine_only_median", Median(engineTimes), "ms");
    scenario.Measure("update_engine_unrecorded_median", Median(unrecordedTimes), "ms");
    scenario.Measure("update_engine_unrecorded_ratio_to_open_each", Median(unrecordedRatios), "x");
    scenario.Measure("update_engine_in_requests_median", Median(enginePassThrough), "ms");
    scenario.Measure("update_engine_in_shared_open_close_median", Median(engineSharedOpenClose),
                     "ms");
    scenario.Measure("update_engine_in_exclusive_open_close_median",
                     Median(engineExclusiveOpenClose), "ms");
    scenario.Measure("per_exchange_tool", toolMs / static_cast<double>(exchanges), "ms");
    scenario.Measure("per_exchange_floor", floorMs / static_cast<double>(exchanges), "ms");
    scenario.Measure("open_shared_median", Median(sharedOpenTimes), "ms");
    scenario.Measure("open_exclusive_median", Median(exclusiveOpenTimes), "ms");
    scenario.Measure("open_exclusive_ratio", Median(openRatios), "x");
    scenario.Measure("tool_sleeps", static_cast<double>(tool.io().SleptMs()), "ms");
    scenario.Note(ratio <= 1.10 ? "the update is within 1.10 of the floor"
                                : "the update is NOT within 1.10 of the floor");
}
