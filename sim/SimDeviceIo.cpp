/*
 * Plays the operating system's device layer for tests: disks are attached under a path, opened to
 * a handle, and sent requests that reach the SCSI target behind them. A handle maps to an index
 * into the disk list, so a request finds its disk without the path. Planned faults are matched
 * against counters kept on the disk, and these must be raised before the match. Requests on a
 * known handle and refused opens go into one shared record, from which the text lines and command
 * names are derived. Requests and sleeps move the simulated clock.
 */
#include "sim/SimDeviceIo.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can have.
bool SamePath(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The returned reference stays valid as more disks are attached: the list owns each disk through a
// pointer, so its growth moves the pointers and not the disks.
SimDisk& SimDeviceIo::Attach(std::string interfacePath, std::shared_ptr<ScsiTarget> target) {
    auto disk = std::make_unique<SimDisk>();
    disk->interfacePath = std::move(interfacePath);
    disk->target = std::move(target);
    disks_.push_back(std::move(disk));
    return *disks_.back();
}

// The disk and the caller share the bridge, so a test can inspect or change it while requests run
// against it.
std::shared_ptr<SimBridge> SimDeviceIo::AttachBridge(std::string interfacePath, SimBridge bridge) {
    auto shared = std::make_shared<SimBridge>(std::move(bridge));
    Attach(std::move(interfacePath), shared);
    return shared;
}

// With duplicate paths the first attached disk is returned, even when it is not present; Open
// skips such a disk.
SimDisk* SimDeviceIo::Find(std::string_view path) {
    for (auto& disk : disks_) {
        if (SamePath(disk->interfacePath, path)) {
            return disk.get();
        }
    }
    return nullptr;
}

std::vector<SimDisk*> SimDeviceIo::ListedDisks() {
    std::vector<SimDisk*> listed;
    for (auto& disk : disks_) {
        if (disk->present && disk->listed) {
            listed.push_back(disk.get());
        }
    }
    return listed;
}

std::vector<std::string> SimDeviceIo::ExchangeLines() const {
    std::vector<std::string> lines;
    for (const auto& exchange : exchanges_) {
        lines.push_back(exchange.Text());
    }
    return lines;
}

std::vector<std::string> SimDeviceIo::CommandNames(std::string_view path) const {
    std::vector<std::string> names;
    for (const auto& exchange : exchanges_) {
        // A refused open carries no CDB and so has no command to name. An empty path selects every
        // disk.
        if (exchange.result != ExchangeResult::OpenRefused &&
            (path.empty() || SamePath(exchange.path, path))) {
            names.emplace_back(CommandName(exchange.Command()));
        }
    }
    return names;
}

// Takes the first present disk with this path. Once one matches, a refusal ends the search, so a
// later disk with the same path is not tried.
DeviceHandle SimDeviceIo::Open(const char* path, ShareMode share) {
    for (std::size_t i = 0; i < disks_.size(); ++i) {
        SimDisk& disk = *disks_[i];
        if (!disk.present || !SamePath(disk.interfacePath, path)) {
            continue;
        }
        // Counts handles of either share mode, so one shared handle is enough to refuse an
        // exclusive open.
        const bool heldHere = std::any_of(handles_.begin(), handles_.end(),
                                          [&](const auto& h) { return h.second.disk == i; });
        if (disk.refusesOpen ||
            (share == ShareMode::Exclusive && (disk.heldByOtherProgram || heldHere))) {
            break;
        }
        const DeviceHandle handle = nextHandle_++;
        handles_[handle] = {i, share};
        return handle;
    }
    // Reached when no present disk matches or the match refuses. The record keeps the path as the
    // caller spelled it, while PassThrough records the attached spelling.
    ExchangeRecord refused;
    refused.path = path;
    refused.share = share;
    refused.result = ExchangeResult::OpenRefused;
    exchanges_.push_back(std::move(refused));
    return kInvalidDeviceHandle;
}

// The first matching fault in the list wins. A fault for Inquiry with occurrence 2 lets the first
// Inquiry pass and hits the second, whatever other commands ran between; without a command,
// occurrence 2 hits the disk's second exchange of any kind.
const Fault* SimDeviceIo::PlannedFault(const SimDisk& disk, SimCommand command) const {
    for (const Fault& fault : disk.faults) {
        const bool anyCommand = !fault.command.has_value();
        // The lookup with at() throws for a command not yet counted, so PassThrough has to count
        // the command first.
        const int seen = anyCommand ? disk.exchanges : disk.commandCounts.at(command);
        if ((anyCommand || *fault.command == command) && seen == fault.occurrence) {
            return &fault;
        }
    }
    return nullptr;
}

bool SimDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    const auto open = handles_.find(handle);
    // An unknown or closed handle fails with nothing counted, recorded or changed in the request.
    if (open == handles_.end()) {
        return false;
    }
    SimDisk& disk = *disks_[open->second.disk];
    // Keeps the copy below within the CDB array when the request states a longer length.
    const std::uint8_t cdbLength = std::min<std::uint8_t>(request.CdbLength, kMaxCdbLength);
    ExchangeRecord record;
    record.path = disk.interfacePath;
    record.share = open->second.share;
    record.dataIn = request.DataIn == kScsiIoctlDataIn;
    record.cdb.assign(request.Cdb, request.Cdb + cdbLength);
    // Saved now because the request's field is overwritten with the transferred count at the end.
    record.transferLength = request.DataTransferLength;
    record.timeoutSeconds = request.TimeOutValue;

    const SimCommand command = record.Command();
    // Failed requests count too, so occurrences follow what was sent and not what succeeded.
    ++disk.exchanges;
    ++disk.commandCounts[command];
    clock_.Advance(disk.latencyMs);
    const Fault* fault = PlannedFault(disk, command);
    auto* data = static_cast<std::uint8_t*>(request.DataBuffer);
    // Without a buffer the target is told of zero bytes, whatever length the request states.
    const std::uint32_t length = data != nullptr ? request.DataTransferLength : 0;

    bool carriedOut = true;
    // This outcome stands when the disk has no target: the request is carried out but answered
    // with CHECK CONDITION.
    ScsiOutcome outcome{kScsiStatusCheckCondition, 0};
    if (!disk.present || (fault != nullptr && (fault->kind == FaultKind::RequestFails ||
                                               fault->kind == FaultKind::Vanish))) {
        carriedOut = false;
        if (fault != nullptr && fault->kind == FaultKind::Vanish) {
            // Later requests on handles that are already open now fail too, because the condition
            // above tests this flag first.
            disk.present = false;
        }
    } else if (fault != nullptr && fault->kind == FaultKind::CheckCondition) {
        outcome = {kScsiStatusCheckCondition, 0};
    } else if (disk.target != nullptr) {
        const auto direction = record.dataIn ? DataDirection::In : DataDirection::Out;
        if (fault != nullptr && fault->kind == FaultKind::ShortData && record.dataIn) {
            // The target fills a scratch buffer so that the caller's buffer receives only the
            // short part. If it returns 36 bytes and shortBytes is 8, 8 bytes are copied and the
            // other 28 stay as the caller left them.
            std::vector<std::uint8_t> full(length);
            outcome = disk.target->Execute(request.Cdb, cdbLength, direction, full.data(), length);
            outcome.transferred = std::min(outcome.transferred, fault->shortBytes);
            if (outcome.transferred != 0) {
                std::memcpy(data, full.data(), outcome.transferred);
            }
        } else {
            outcome = disk.target->Execute(request.Cdb, cdbLength, direction, data, length);
            // For data going out, the target has acted on the full data and only the reported
            // count is cut.
            if (fault != nullptr && fault->kind == FaultKind::ShortData) {
                outcome.transferred = std::min(outcome.transferred, fault->shortBytes);
            }
        }
    }

    if (carriedOut) {
        request.ScsiStatus = outcome.status;
        request.DataTransferLength = std::min(outcome.transferred, length);
        record.result = outcome.status == kScsiStatusGood ? ExchangeResult::Good
                                                          : ExchangeResult::CheckCondition;
    } else {
        // The SCSI status is left as the caller set it, since no device answered; the record below
        // takes over that value.
        request.DataTransferLength = 0;
        record.result = ExchangeResult::Failed;
    }
    record.status = request.ScsiStatus;
    record.transferred = request.DataTransferLength;
    exchanges_.push_back(std::move(record));
    return carriedOut;
}

void SimDeviceIo::Close(DeviceHandle handle) {
    handles_.erase(handle);
}

void SimDeviceIo::Sleep(std::uint32_t milliseconds) {
    ++sleepCalls_;
    sleptMs_ += milliseconds;
    clock_.Advance(milliseconds);
}
