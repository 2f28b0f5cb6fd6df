// Fuzz target: every answer of the device I/O port taken from the input. Simulated disks stand
// behind the disk list; for each open and each request the input either lets the simulated
// disk answer or makes the answer up: whether the open succeeds, whether the request is
// carried out, the SCSI status, the data-in bytes and the count reported moved (also more than
// was asked). The window's form runs its start-up refresh and version check and, where it
// offers UPDATE, the update; the command-line program runs list, list --json and update --yes.
//
// Besides crashes, sanitizer reports, hangs and leaks, these break the target with a trap:
//   - a data-out request (WRITE BUFFER, SET NVRAM) to a disk the refresh did not find to be
//     the enclosure's bridge running the version the update replaces;
//   - an update that reports success although the bytes read back differ from the image;
//   - list --json output that is not one valid JSON document.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CliRun.h"
#include "JsonCheck.h"
#include "device/ChipIdentification.h"
#include "device/IDEAccess.h"
#include "resources/TestImage.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "ui/fwupdate_main.h"
#include "update/FirmwareDownload.h"
#include "update/VersionCheck.h"

namespace {

constexpr std::size_t kMaxDisks = 4;
constexpr std::uint8_t kOpBridgeInfo = 0xE0;
constexpr std::size_t kOffsetByte = 3;  // READ BUFFER: the 3-byte offset from CDB byte 3
constexpr std::uint32_t kImageSpan = kTestImageSize;

// FWTOOL_FUZZ_VERBOSE set: each run says how it ended, for looking at one input.
void Say(const std::string& text) {
    static const bool verbose = std::getenv("FWTOOL_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        (void)std::fprintf(stderr, "%s\n", text.c_str());
    }
}

const char* const kPaths[kMaxDisks] = {"usbstor#/dev/sg2", "scsi#/dev/sg3", "sbp2#/dev/sg4",
                                       "usbstor#/dev/sg5"};

// What stands behind a listed path.
std::shared_ptr<ScsiTarget> MakeTarget(std::uint8_t kind) {
    switch (kind % 6) {
        case 0:
            return std::make_shared<SimBridge>(SimBridge::Enclosure());
        case 1:
            return std::make_shared<SimBridge>(SimBridge::Enclosure(kVersionUpToDate));
        case 2:
            return std::make_shared<SimBridge>(SimBridge::Enclosure({1, 2, 3, 4}));
        case 3:
            return std::make_shared<SimBridge>(SimBridge::OtherFamily("580"));
        case 4:
            return std::make_shared<SimBridge>(SimBridge::PlainDisk());
        default:
            return nullptr;
    }
}

// What the device port saw, per path: writes sent, whether a bridge information block
// answered showed the version the update replaces, and the firmware buffer as read back.
struct PathRecord {
    int dataOut = 0;
    bool sawNeedsUpdate = false;
    std::vector<std::uint8_t> readBack = std::vector<std::uint8_t>(kImageSpan);
};

// The device port whose answers the input decides. An input byte of 0 (also what an exhausted
// input gives) lets the simulated disk answer, so the seeds of a normal run are short.
class FuzzDeviceIo : public DeviceIo {
public:
    FuzzDeviceIo(FuzzedDataProvider& input, SimDeviceIo& sim) : input_(input), sim_(sim) {}

    DeviceHandle Open(const char* path, ShareMode share) override {
        const DeviceHandle simHandle = sim_.Open(path, share);
        const std::uint8_t choice = input_.ConsumeIntegral<std::uint8_t>();
        const bool opens = choice == 0 ? simHandle != kInvalidDeviceHandle : (choice & 1) != 0;
        if (!opens) {
            if (simHandle != kInvalidDeviceHandle) {
                sim_.Close(simHandle);
            }
            return kInvalidDeviceHandle;
        }
        const DeviceHandle handle = nextHandle_++;
        open_[handle] = {path, simHandle};
        return handle;
    }

    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        const auto found = open_.find(handle);
        if (found == open_.end() || request.SenseInfoLength != 0 ||
            request.CdbLength > kMaxCdbLength) {
            __builtin_trap();  // a request on a handle not open, or asking for sense data
        }
        const std::string& path = found->second.path;
        PathRecord& record = records[path];
        const bool dataIn = request.DataIn == kScsiIoctlDataIn;
        if (!dataIn) {
            ++record.dataOut;
            dataOutPaths.insert(path);
        }
        const std::uint32_t length = request.DataTransferLength;
        auto* data = static_cast<std::uint8_t*>(request.DataBuffer);
        bool carriedOut = false;
        const std::uint8_t choice = input_.ConsumeIntegral<std::uint8_t>();
        if (choice == 0 && found->second.simHandle != kInvalidDeviceHandle) {
            carriedOut = sim_.PassThrough(found->second.simHandle, request);
        } else {
            carriedOut = (choice & 1) != 0;
            request.ScsiStatus = input_.ConsumeBool() ? 0 : input_.ConsumeIntegral<std::uint8_t>();
            std::uint32_t moved = 0;
            if (dataIn && data != nullptr) {
                const std::vector<std::uint8_t> bytes = input_.ConsumeBytes<std::uint8_t>(
                    input_.ConsumeIntegralInRange<std::uint32_t>(0, length));
                std::copy(bytes.begin(), bytes.end(), data);
                moved = static_cast<std::uint32_t>(bytes.size());
            } else if (data != nullptr) {
                moved = length;
            }
            request.DataTransferLength = ReportedCount(moved, length);
            WriteSense(request);
        }
        if (dataIn && carriedOut && request.ScsiStatus == 0 && data != nullptr) {
            Observe(record, request, data, length);
        }
        return carriedOut;
    }

    void Close(DeviceHandle handle) override {
        const auto found = open_.find(handle);
        if (found == open_.end()) {
            __builtin_trap();  // closed twice, or never opened
        }
        if (found->second.simHandle != kInvalidDeviceHandle) {
            sim_.Close(found->second.simHandle);
        }
        open_.erase(found);
    }

    void Sleep(std::uint32_t milliseconds) override { sim_.Sleep(milliseconds); }

    bool AllClosed() const { return open_.empty(); }
    bool SawNeedsUpdate(const std::string& path) const {
        const auto found = records.find(path);
        return found != records.end() && found->second.sawNeedsUpdate;
    }
    // The bytes last read back from `path` match the image over the span the update verifies.
    bool ReadBackMatches(const std::string& path) const {
        const auto found = records.find(path);
        if (found == records.end()) {
            return false;
        }
        for (std::uint32_t i = 0; i < kVerifiedEnd; ++i) {
            if ((i < kUnverifiedBegin || i >= kUnverifiedEnd) &&
                found->second.readBack[i] != TestImageByte(i)) {
                return false;
            }
        }
        return true;
    }

    std::map<std::string, PathRecord> records;
    std::set<std::string> dataOutPaths;

private:
    struct OpenPath {
        std::string path;
        DeviceHandle simHandle = kInvalidDeviceHandle;
    };

    // Sense bytes where the request block keeps them, although the core asks for none (a
    // port-level reply may bring them anyway); never beyond the block.
    void WriteSense(PassThroughDirect& request) {
        const std::uint32_t offset = request.SenseInfoOffset;
        if (offset < sizeof(PassThroughDirect) || offset >= kRequestBlockSize) {
            return;
        }
        const std::vector<std::uint8_t> sense = input_.ConsumeBytes<std::uint8_t>(
            input_.ConsumeIntegralInRange<std::size_t>(0, kSenseLength));
        std::copy(sense.begin(),
                  sense.begin() + static_cast<long>(std::min<std::size_t>(
                                      sense.size(), kRequestBlockSize - offset)),
                  reinterpret_cast<std::uint8_t*>(&request) + offset);
    }

    // The count reported moved: what was moved, all that was asked, or more than that.
    std::uint32_t ReportedCount(std::uint32_t moved, std::uint32_t length) {
        switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                return moved;
            case 1:
                return length;
            case 2:
                return length + input_.ConsumeIntegralInRange<std::uint32_t>(1, 4096);
            default:
                return input_.ConsumeIntegral<std::uint32_t>();
        }
    }

    void Observe(PathRecord& record, const PassThroughDirect& request, const std::uint8_t* data,
                 std::uint32_t length) {
        if (request.Cdb[0] == kOpBridgeInfo && length >= kBridgeInfoLength) {
            std::uint8_t info[kBridgeInfoLength];
            std::memcpy(info, data, kBridgeInfoLength);
            if (ClassifyBridgeInfo(info).kind == VersionClass::NeedsUpdate) {
                record.sawNeedsUpdate = true;
            }
        }
        if (request.Cdb[0] == kOpReadBuffer && request.Cdb[1] == kReadBufferModeData) {
            const std::uint32_t offset = (std::uint32_t{request.Cdb[kOffsetByte]} << 16) |
                                         (std::uint32_t{request.Cdb[kOffsetByte + 1]} << 8) |
                                         request.Cdb[kOffsetByte + 2];
            if (offset < kImageSpan) {
                const std::uint32_t count = std::min(length, kImageSpan - offset);
                std::copy(data, data + count, record.readBack.begin() + offset);
            }
        }
    }

    FuzzedDataProvider& input_;
    SimDeviceIo& sim_;
    std::map<DeviceHandle, OpenPath> open_;
    DeviceHandle nextHandle_ = 1000;
};

// The disks of a run, the same for the window and the command-line program.
struct DiskPlan {
    std::size_t count = 1;
    std::array<std::uint8_t, kMaxDisks> kinds{};
};

DiskPlan PlanDisks(FuzzedDataProvider& input) {
    DiskPlan plan;
    plan.count = input.ConsumeIntegralInRange<std::size_t>(1, kMaxDisks);
    for (std::size_t i = 0; i < plan.count; ++i) {
        plan.kinds[i] = input.ConsumeIntegral<std::uint8_t>();
    }
    return plan;
}

void AttachDisks(SimDeviceIo& sim, const DiskPlan& plan) {
    for (std::size_t i = 0; i < plan.count; ++i) {
        sim.Attach(kPaths[i], MakeTarget(plan.kinds[i]));
    }
}

constexpr int kMaxScriptedActions = 4;
constexpr int kMaxScriptedPump = 64;
constexpr std::uint64_t kMaxWaitMs = std::uint64_t{2} * kRefreshDelayMs;

// What happens at a message pump of the window: a device event, a timer tick, a click on the
// refresh button, or (once the update runs) a click on either UPDATE button.
void ScriptPumps(FuzzedDataProvider& input, ScriptedUiHost& ui, bool withUpdateClicks) {
    const int count = input.ConsumeIntegralInRange<int>(0, kMaxScriptedActions);
    for (int i = 0; i < count; ++i) {
        const int pump = ui.Pumps() + input.ConsumeIntegralInRange<int>(1, kMaxScriptedPump);
        ScriptedUiHost::Action action;
        switch (input.ConsumeIntegralInRange<int>(0, withUpdateClicks ? 6 : 4)) {
            case 0:
                action = ScriptedUiHost::DeviceEvent(kDbtDeviceArrival);
                break;
            case 1:
                action = ScriptedUiHost::DeviceEvent(kDbtDeviceRemoveComplete);
                break;
            case 2:
                action = ScriptedUiHost::DeviceEvent(kDbtDevNodesChanged);
                break;
            case 3:
                action = ScriptedUiHost::TimerTick(kRefreshTimerId);
                break;
            case 4:
                action = ScriptedUiHost::Click(&TForm1::btn_RefreshClick);
                break;
            case 5:
                action = ScriptedUiHost::Click(&TForm1::TntBtn_updClick);
                break;
            default:
                action = ScriptedUiHost::Click(&TForm1::btn_updClick);
                break;
        }
        ui.AtPump(pump, std::move(action));
    }
}

// The window: start-up refresh (with its version check), optionally the refresh button and
// the refresh timer, and UPDATE where the window offers it; device events, timer ticks and
// clicks at scripted message pumps.
void RunWindow(FuzzedDataProvider& input, const DiskPlan& plan) {
    UpdateBusy = 0;
    std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
    SimClock clock;
    SimDeviceIo sim(clock);
    AttachDisks(sim, plan);
    SimDiskInterfaces disks(sim);
    FuzzDeviceIo io(input, sim);
    EmbeddedResourceStore images = ProgramResourceStore();
    ScriptedUiHost ui(clock);
    const Ports ports{io, disks, images, ui, &ui};
    ScriptPumps(input, ui, false);
    {
        std::unique_ptr<TForm1> form = CreateMainForm(ports);
        ui.SetForm(form.get());
        if (input.ConsumeBool()) {
            form->btn_RefreshClick(form.get());
        }
        ui.AdvanceTime(input.ConsumeIntegralInRange<std::uint64_t>(0, kMaxWaitMs));
        if (!io.dataOutPaths.empty()) {
            __builtin_trap();  // the refresh wrote to a device
        }
        const bool offered = form->TntBtn_upd.visible && form->TntBtn_upd.enabled;
        Say("window: screen " + std::to_string(form->VisibleScreen()) +
            (offered ? ", UPDATE offered" : ""));
        const int selected = form->cbb_DeviceList.itemIndex;
        if (offered) {
            if (form->VisibleScreen() != kScreenUpdateRequired || selected < 0 ||
                static_cast<std::size_t>(selected) >= kDeviceTableRows) {
                __builtin_trap();  // UPDATE offered on another screen or without a device
            }
            const std::string path = form->DeviceTable[selected].InterfacePath;
            const bool identified = form->CurrentChip == kChipTypeTarget && io.SawNeedsUpdate(path);
            if (!identified) {
                __builtin_trap();  // UPDATE offered for a disk not found to need the update
            }
            ScriptPumps(input, ui, true);
            form->TntBtn_updClick(form.get());
            for (const std::string& written : io.dataOutPaths) {
                if (written != path) {
                    __builtin_trap();  // a write to a disk not found to need the update
                }
            }
            Say("window: update ended on screen " + std::to_string(form->VisibleScreen()) +
                ", wrote to " + std::to_string(io.dataOutPaths.size()) + " disk(s)");
            if (form->VisibleScreen() == kScreenUpdateSuccess && !io.ReadBackMatches(path)) {
                __builtin_trap();  // success shown although the read-back differs
            }
        }
    }
    if (!io.AllClosed() || sim.OpenHandles() != 0) {
        __builtin_trap();  // a handle left open
    }
}

// The command-line program: list, list --json and update --yes, each on the disks as the
// runs before left them.
void RunCommandLine(FuzzedDataProvider& input, const DiskPlan& plan) {
    SimClock clock;
    SimDeviceIo sim(clock);
    AttachDisks(sim, plan);
    SimDiskInterfaces disks(sim);
    {
        FuzzDeviceIo io(input, sim);
        const CliOutcome list = RunCliOnce(io, disks, clock, {"list"});
        Say("list: " + std::to_string(list.exitCode) + "\n" + list.out + list.err);
        const CliOutcome json = RunCliOnce(io, disks, clock, {"list", "--json"});
        if (!io.dataOutPaths.empty()) {
            __builtin_trap();  // listing wrote to a device
        }
        if (json.exitCode == 0 && !IsJsonDocument(json.out)) {
            __builtin_trap();  // list --json printed something that is not JSON
        }
    }
    FuzzDeviceIo io(input, sim);
    std::vector<std::string_view> update = {"update", "--yes"};
    const std::size_t named = input.ConsumeIntegralInRange<std::size_t>(0, plan.count);
    if (named != 0) {
        update.insert(update.end(), {"--device", kPaths[named - 1]});
    }
    const CliOutcome outcome = RunCliOnce(io, disks, clock, update, input.ConsumeBool());
    Say("update: " + std::to_string(outcome.exitCode) + "\n" + outcome.out + outcome.err);
    if (io.dataOutPaths.size() > 1) {
        __builtin_trap();  // one update wrote to several disks
    }
    for (const std::string& written : io.dataOutPaths) {
        if (!io.SawNeedsUpdate(written) || (named != 0 && written != kPaths[named - 1])) {
            __builtin_trap();  // a write to a disk not found to need the update
        }
        if (outcome.exitCode == 0 && !io.ReadBackMatches(written)) {
            __builtin_trap();  // success reported although the read-back differs
        }
    }
    if (!io.AllClosed() || sim.OpenHandles() != 0) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const DiskPlan plan = PlanDisks(input);
    RunWindow(input, plan);
    RunCommandLine(input, plan);
    return 0;
}
