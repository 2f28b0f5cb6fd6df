// The command firewall of the privileged helper: judges every device request of every client,
// one at a time, and lets through only what the tool itself sends.
//
// Any client the helper serves may open a disk the disk list names for reading and send it
// the commands of the bridge's command set that only read: standard INQUIRY to any listed
// disk, the vendor reads (the information block, identification, chip name, flash queries,
// busy status, NVRAM and internal memory) and READ BUFFER of the firmware and identification
// buffers to disks on USB mass storage only, and REQUEST SENSE right after one of its buffer
// commands failed. A client that has opened an update session for one path may send that
// path, and no other, the data-out commands of one update, and only with the bytes the update
// writes: WRITE BUFFER pieces equal to the firmware image the helper carries at their offset
// (the whole image in normal mode, its first 66,560 bytes in ROM mode, zeros beyond), the ROM
// loader the helper carries, SetNvram of the NVRAM block the session last read with only the
// flag byte set, and SetNvram sub-code 3 in a ROM-mode update. Which mode the update is in,
// and what the NVRAM block holds, the firewall learns from the bridge's own answers in the
// session. Everything else is refused with a reason. Who may open a session, and who may
// inspect, is the caller's to decide (polkit); the firewall knows clients only by a number.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/CommandCdbs.h"
#include "firewall/DeviceRequest.h"
#include "firewall/FirewallRefusal.h"
#include "platform/DeviceIo.h"
#include "platform/ResourceStore.h"
#include "update/NvramFlag.h"

using FirewallClient = std::uint64_t;

// The interface paths the disk list names now.
using ListedPaths = std::span<const std::string>;

// How a request the firewall let through ended, as the device port reported it.
struct RequestOutcome {
    bool succeeded = false;                // carried out with SCSI status GOOD
    std::uint32_t transferred = 0;         // the count moved
    std::span<const std::uint8_t> dataIn;  // the transfer buffer of a data-in request
};

class CommandFirewall {
public:
    // Takes its own copies of the firmware image and the ROM loader out of the program's
    // resources, as the update engine loads them. An image the engine would not write (none,
    // shorter than 66,560 bytes or longer than the image buffer) and a loader that is not
    // exactly 65,536 bytes let no byte of theirs through.
    explicit CommandFirewall(const ResourceStore& images);

    // An open of `path` for one request.
    FirewallVerdict JudgeOpen(FirewallClient client, std::string_view path, ShareMode share,
                              ListedPaths listed) const;
    // A request on the device the client opened at `path`. Ends any allowance of a REQUEST
    // SENSE that the client's last request left.
    FirewallVerdict Judge(FirewallClient client, std::string_view path,
                          const DeviceRequest& request, ListedPaths listed);
    // What a request that Judge let through brought back.
    void Observe(FirewallClient client, std::string_view path, const DeviceRequest& request,
                 const RequestOutcome& outcome);

    // Whether the client could open an update session for `path` now, and opening it.
    FirewallVerdict JudgeSession(FirewallClient client, std::string_view path,
                                 ListedPaths listed) const;
    FirewallVerdict BeginSession(FirewallClient client, std::string_view path, ListedPaths listed);
    // Ends the client's session, if it has one.
    void EndSession(FirewallClient client);
    // The client went away: its session ends and nothing of it is kept.
    void Forget(FirewallClient client);

    // The path of the client's session; nothing when it has none.
    std::optional<std::string> SessionPath(FirewallClient client) const;

private:
    using NvramBlock = std::array<std::uint8_t, kNvramBlockSize>;
    struct Session {
        std::string path;
        std::optional<bool> romMode;           // from the session's first information block
        std::optional<NvramBlock> nvramBlock;  // the block last read at the update's address
    };

    bool InAnotherClientsSession(FirewallClient client, std::string_view path) const;
    // Whether the client may reach `path` at all: a path of its form the disk list names, not
    // in another client's update.
    FirewallVerdict JudgeWhere(FirewallClient client, std::string_view path,
                               ListedPaths listed) const;
    FirewallVerdict JudgeDataOut(FirewallClient client, std::string_view path,
                                 const DecodedCdb& command, const DeviceRequest& request) const;
    FirewallVerdict JudgeWriteBuffer(const Session& session, const DecodedCdb& command,
                                     std::span<const std::uint8_t> data) const;
    FirewallVerdict JudgeSetNvram(const Session& session, const DecodedCdb& command,
                                  std::span<const std::uint8_t> data) const;
    // The byte the update writes at `offset` of its pieces.
    std::uint8_t PieceByte(bool romMode, std::uint32_t offset) const;

    std::vector<std::uint8_t> image_;   // empty when the update could not write it
    std::vector<std::uint8_t> loader_;  // empty unless exactly the loader's size
    std::map<FirewallClient, Session> sessions_;
    std::map<FirewallClient, std::string> senseAllowed_;  // the path a REQUEST SENSE may go to
};
