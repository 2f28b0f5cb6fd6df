#include "firewall/GuardedDevices.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/Discovery.h"
#include "device/RequestBlock.h"

namespace {

// A disk list member's path is read into a buffer of discovery's size.
constexpr std::size_t kListPathCapacity = 1020;

GuardedReply Refused(FirewallVerdict verdict) {
    GuardedReply reply;
    reply.verdict = verdict;
    return reply;
}

// Closes a device handle when the request it served ends.
class CloseAfter {
public:
    CloseAfter(DeviceIo& io, DeviceHandle handle) : io_(io), handle_(handle) {}
    ~CloseAfter() { io_.Close(handle_); }
    CloseAfter(const CloseAfter&) = delete;
    CloseAfter& operator=(const CloseAfter&) = delete;

private:
    DeviceIo& io_;
    DeviceHandle handle_;
};

}  // namespace

GuardedDevices::GuardedDevices(DeviceIo& io, DeviceHolder* holder, DiskInterfaces& disks,
                               const ResourceStore& images, std::function<bool()> mayHaveChanged)
    : io_(io),
      holder_(holder),
      disks_(disks),
      mayHaveChanged_(std::move(mayHaveChanged)),
      firewall_(images) {}

GuardedDevices::~GuardedDevices() {
    while (!open_.empty()) {
        Close(open_.begin()->first);
    }
    while (!held_.empty()) {
        EndUpdate(held_.begin()->first);
    }
}

void GuardedDevices::ReadDiskList() {
    listed_.clear();
    const std::unique_ptr<DiskInterfaceSet> set = disks_.GetPresentDisks();
    if (!set) {
        return;
    }
    char path[kListPathCapacity] = {};
    for (std::uint32_t index = 0; set->EnumInterface(index); ++index) {
        if (!set->GetInterfacePath(index, path, sizeof path) ||
            std::memchr(path, '\0', sizeof path) == nullptr) {
            break;
        }
        if (std::strlen(path) <= kMaxRequestPathLength) {
            listed_.emplace_back(path);
        }
    }
}

ListedPaths GuardedDevices::Listed(std::string_view path) {
    if (mayHaveChanged_() || std::find(listed_.begin(), listed_.end(), path) == listed_.end()) {
        ReadDiskList();
    }
    return listed_;
}

GuardedOpen GuardedDevices::Open(FirewallClient client, std::string_view path, ShareMode share) {
    Close(client);
    if (const FirewallVerdict checked = CheckRequestPath(path); !checked.Allowed()) {
        return {checked};
    }
    if (const FirewallVerdict verdict = firewall_.JudgeOpen(client, path, share, Listed(path));
        !verdict.Allowed()) {
        return {verdict};
    }
    const std::string node(path);
    const DeviceHandle handle = io_.Open(node.c_str(), share);
    if (handle == kInvalidDeviceHandle) {
        return {{}, false};
    }
    // A device that went away between the listing and the open may have left its node to
    // another: what was opened is judged by the list as it is now.
    if (mayHaveChanged_()) {
        ReadDiskList();
        if (const FirewallVerdict again = firewall_.JudgeOpen(client, path, share, listed_);
            !again.Allowed()) {
            io_.Close(handle);
            return {again};
        }
    }
    open_.insert_or_assign(client, OpenDevice{node, share, handle});
    return {{}, true};
}

void GuardedDevices::Close(FirewallClient client) {
    if (const auto found = open_.find(client); found != open_.end()) {
        io_.Close(found->second.handle);
        open_.erase(found);
    }
}

GuardedReply GuardedDevices::PassThrough(FirewallClient client, const RawDeviceRequest& raw) {
    const auto found = open_.find(client);
    if (found == open_.end()) {
        return Refused({FirewallRefusal::Malformed});
    }
    // The device serves this one request and is closed after it, whatever comes of it.
    const OpenDevice device = found->second;
    open_.erase(found);
    const CloseAfter closing(io_, device.handle);

    GuardedReply reply;
    DeviceRequest request;
    reply.verdict = DecodeRequest(raw, request);
    if (!reply.verdict.Allowed()) {
        return reply;
    }
    // The command layer opens exclusively for data-out requests and shared for data-in.
    const ShareMode share = request.dataIn ? ShareMode::ReadWrite : ShareMode::Exclusive;
    if (device.share != share) {
        reply.verdict = {FirewallRefusal::NotAsTheSetSends};
        return reply;
    }
    reply.verdict = firewall_.Judge(client, device.path, request, Listed(device.path));
    if (!reply.verdict.Allowed()) {
        return reply;
    }
    RequestBlock block(request.cdb.data(), request.cdbLength,
                       request.dataIn ? kScsiIoctlDataIn : kScsiIoctlDataOut, request.timeout,
                       request.transferLength);
    if (!block) {
        return reply;
    }
    if (!request.dataIn && !request.dataOut.empty()) {
        std::memcpy(block.Data(), request.dataOut.data(), request.dataOut.size());
    }
    const bool succeeded = block.Send(io_, device.handle);
    reply.carriedOut = block.CarriedOut();
    reply.scsiStatus = block.ScsiStatus();
    reply.transferred = block.Transferred();
    if (request.dataIn && block.Data() != nullptr) {
        reply.dataIn.assign(block.Data(), block.Data() + request.transferLength);
    }
    firewall_.Observe(client, device.path, request, {succeeded, reply.transferred, reply.dataIn});
    return reply;
}

GuardedReply GuardedDevices::Request(FirewallClient client, std::string_view path, ShareMode share,
                                     const RawDeviceRequest& raw, GuardedOpen& open) {
    open = Open(client, path, share);
    if (!open.verdict.Allowed() || !open.opened) {
        return {};
    }
    return PassThrough(client, raw);
}

FirewallVerdict GuardedDevices::CheckUpdate(FirewallClient client, std::string_view path) {
    if (const FirewallVerdict checked = CheckRequestPath(path); !checked.Allowed()) {
        return checked;
    }
    return firewall_.JudgeSession(client, path, Listed(path));
}

FirewallVerdict GuardedDevices::BeginUpdate(FirewallClient client, std::string_view path,
                                            bool& held) {
    held = false;
    Close(client);
    if (const FirewallVerdict checked = CheckRequestPath(path); !checked.Allowed()) {
        return checked;
    }
    const FirewallVerdict verdict = firewall_.BeginSession(client, path, Listed(path));
    if (!verdict.Allowed()) {
        return verdict;
    }
    const std::string node(path);
    if (holder_ != nullptr && holder_->Hold(node.c_str()).held) {
        held_.emplace(client, node);
        held = true;
    }
    return verdict;
}

void GuardedDevices::EndUpdate(FirewallClient client) {
    firewall_.EndSession(client);
    if (const auto found = held_.find(client); found != held_.end()) {
        holder_->Release(found->second.c_str());
        held_.erase(found);
    }
}

void GuardedDevices::ClientGone(FirewallClient client) {
    Close(client);
    EndUpdate(client);
    firewall_.Forget(client);
}
