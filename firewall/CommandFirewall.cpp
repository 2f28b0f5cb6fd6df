/*
 * Decides, per client, whether a device open, a command or an update session may go ahead. A
 * command passes the path and session checks, is decoded, and must then match its direction,
 * transfer length and parameters; data-out commands also need the client's own session on that
 * path and the expected bytes. Observe must see the outcome of each request, because it takes the
 * bridge mode and the NVRAM block from the replies, and the writes that depend on them are refused
 * until they are known. Sessions and pending sense permissions are kept per client.
 */
#include "firewall/CommandFirewall.h"

#include <algorithm>

#include "device/ChipIdentification.h"
#include "device/Discovery.h"
#include "update/FirmwareDownload.h"
#include "update/FirmwareImages.h"

namespace {

using R = FirewallRefusal;
using C = BridgeCommand;

// Gives the image as its load function delivers it, or an empty vector on any failure.
// Construction does not fail then; the writes that need the image are later refused with NoImage.
std::vector<std::uint8_t> LoadImage(const ResourceStore& images, bool loader) {
    const ResourceData resource =
        images.Find(kImageResourceType, loader ? kRomLoaderResourceName : kFirmwareResourceName);
    if (!resource.found || resource.bytes == nullptr) {
        return {};
    }
    const std::uint32_t size = resource.size;
    // The loader must have exactly its fixed size, while the firmware may have any size from the
    // download length up to the image buffer.
    const bool usable =
        loader ? size == kRomLoaderSize : size >= kImageDownloadLength && size <= kImageBufferSize;
    if (!usable) {
        return {};
    }
    std::vector<std::uint8_t> copy(size);
    const auto load = loader ? LoadRomLoaderImage : LoadFirmwareImage;
    return load(images, copy.data(), 0, size) == static_cast<std::int32_t>(size)
               ? copy
               : std::vector<std::uint8_t>{};
}

bool Lists(ListedPaths listed, std::string_view path) {
    return std::find(listed.begin(), listed.end(), path) != listed.end();
}

// Whether the transfer is the one the command set sends the command with.
bool TransferAsSent(const DecodedCdb& command, std::uint32_t transfer) {
    // Lengths named in the CDB are compared after the transport's own adjustment, so a command
    // naming 1 byte must come with a 2-byte transfer. The other commands are held to a fixed size
    // or a bound.
    switch (command.command) {
        case C::Inquiry:
        case C::GetNvram:
        case C::SetNvram:
        case C::ReadXdata:
        case C::ReadBuffer:
        case C::WriteBuffer:
            return transfer == TransferLengthFor(command.length);
        case C::RequestSense:
            return transfer == kSenseLength;
        case C::BridgeInfo:
        case C::BridgeInfoAlt:
            return transfer != 0 && transfer <= kBridgeInfoLength;
        case C::BridgeId:
            return transfer == kBridgeIdLength;
        case C::BusyStatus:
            return transfer == TransferLengthFor(kBusyStatusLength);
        case C::FlashId:
        case C::FlashType:
            return transfer == kFlashReplyLength;
        case C::ChipName:
            return transfer >= kMinChipNameLength;
        case C::VendorB5:
            return transfer == kVendorB5Length;
    }
    // A command without a case above is refused, so one added to the enumeration stays blocked
    // until its transfer is stated here.
    return false;
}

bool IsBufferCommand(BridgeCommand command) {
    return command == C::ReadBuffer || command == C::WriteBuffer;
}

}  // namespace

CommandFirewall::CommandFirewall(const ResourceStore& images)
    : image_(LoadImage(images, false)), loader_(LoadImage(images, true)) {}

// The client's own session is passed over, so it can go on using the device it is updating. For
// everyone else the path is closed, reads included, since JudgeWhere asks this for each open and
// command.
bool CommandFirewall::InAnotherClientsSession(FirewallClient client, std::string_view path) const {
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
        return entry.first != client && entry.second.path == path;
    });
}

FirewallVerdict CommandFirewall::JudgeWhere(FirewallClient client, std::string_view path,
                                            ListedPaths listed) const {
    if (const FirewallVerdict checked = CheckRequestPath(path); !checked.Allowed()) {
        return checked;
    }
    if (!Lists(listed, path)) {
        return {R::PathNotListed};
    }
    if (InAnotherClientsSession(client, path)) {
        return {R::InAnotherClientsUpdate};
    }
    return {};
}

FirewallVerdict CommandFirewall::JudgeOpen(FirewallClient client, std::string_view path,
                                           ShareMode share, ListedPaths listed) const {
    if (const FirewallVerdict where = JudgeWhere(client, path, listed); !where.Allowed()) {
        return where;
    }
    // The transport opens exclusively for data-out requests and shared for data-in ones, so only
    // an exclusive open needs the client's session on this very path.
    if (share == ShareMode::Exclusive) {
        const auto session = sessions_.find(client);
        if (session == sessions_.end()) {
            return {R::OutsideUpdateSession};
        }
        if (session->second.path != path) {
            return {R::NotTheUpdatesPath};
        }
    }
    return {};
}

FirewallVerdict CommandFirewall::Judge(FirewallClient client, std::string_view path,
                                       const DeviceRequest& request, ListedPaths listed) {
    // A REQUEST SENSE may follow a failed buffer command directly, and nothing else.
    std::optional<std::string> senseAllowed;
    // The permission is taken out before any check can return, so it is used up by the next
    // request judged for this client, even one that is refused or is no REQUEST SENSE.
    if (const auto found = senseAllowed_.find(client); found != senseAllowed_.end()) {
        senseAllowed = std::move(found->second);
        senseAllowed_.erase(found);
    }
    if (const FirewallVerdict where = JudgeWhere(client, path, listed); !where.Allowed()) {
        return where;
    }
    const std::optional<DecodedCdb> command = DecodeCdb(request.Cdb());
    if (!command) {
        // The detail is the operation code, or 0 when the CDB is empty and has no first byte.
        return {R::NotInCommandSet, request.cdbLength != 0 ? request.cdb[0] : 0u};
    }
    // The two flags are equal exactly when the direction is wrong: a data-out command sent as
    // data-in, or a data-in command sent as data-out.
    if (IsDataOutCommand(command->command) == request.dataIn ||
        !TransferAsSent(*command, request.transferLength)) {
        return {R::NotAsTheSetSends};
    }
    // The path test takes a C string, and a string_view need not end in a terminator, hence the
    // copy.
    const std::string pathText(path);
    // INQUIRY is let through on an IEEE 1394 path as well, because discovery sends it before it
    // knows what the device is.
    if (command->command != C::Inquiry && !IsUsbMassStoragePath(pathText.c_str())) {
        return {R::NotUsbMassStorage};
    }
    switch (command->command) {
        case C::RequestSense:
            // An empty optional never equals a path, so without a pending permission this refuses;
            // a failure on another path does not count either.
            return senseAllowed == path ? FirewallVerdict{}
                                        : FirewallVerdict{R::SenseNotAfterFailure};
        case C::ReadBuffer: {
            const bool knownBuffer = command->bufferId == kFirmwareBufferId ||
                                     command->bufferId == kIdentificationBufferId;
            const bool descriptor = command->mode == kReadBufferModeDescriptor &&
                                    command->offset == 0 && command->length == kDescriptorLength;
            const bool data = command->mode == kReadBufferModeData;
            return knownBuffer && (descriptor || data) ? FirewallVerdict{}
                                                       : FirewallVerdict{R::ParametersNotUsed};
        }
        case C::VendorB5:
            return command->p == kVendorB5P && command->q == kVendorB5Q
                       ? FirewallVerdict{}
                       : FirewallVerdict{R::ParametersNotUsed};
        case C::WriteBuffer:
        case C::SetNvram:
            return JudgeDataOut(client, path, *command, request);
        default:
            return {};
    }
}

FirewallVerdict CommandFirewall::JudgeDataOut(FirewallClient client, std::string_view path,
                                              const DecodedCdb& command,
                                              const DeviceRequest& request) const {
    const auto found = sessions_.find(client);
    if (found == sessions_.end()) {
        return {R::OutsideUpdateSession};
    }
    const Session& session = found->second;
    if (session.path != path) {
        return {R::NotTheUpdatesPath};
    }
    // This tests whether the mode is known, not whether it is ROM mode. Both functions called
    // below dereference romMode and rely on this check.
    if (!session.romMode) {
        return {R::BridgeModeUnknown};
    }
    return command.command == C::WriteBuffer ? JudgeWriteBuffer(session, command, request.dataOut)
                                             : JudgeSetNvram(session, command, request.dataOut);
}

// The byte the update would send at this offset of the image buffer. With an image longer than
// 66,560 bytes, offset 66,560 is zero in ROM mode but the image's own byte in normal mode.
std::uint8_t CommandFirewall::PieceByte(bool romMode, std::uint32_t offset) const {
    // Normal mode sends the image buffer: the image, then zeros. ROM mode sends its first
    // 66,560 bytes, then zeros.
    const std::size_t end =
        romMode ? std::min<std::size_t>(image_.size(), kImageDownloadLength) : image_.size();
    return offset < end ? image_[offset] : 0;
}

FirewallVerdict CommandFirewall::JudgeWriteBuffer(const Session& session, const DecodedCdb& command,
                                                  std::span<const std::uint8_t> data) const {
    if (command.bufferId != kFirmwareBufferId) {
        return {R::NotOfThisUpdate};
    }
    const bool romMode = *session.romMode;
    // Activate mode carries the boot-ROM loader, which is sent only in ROM mode, whole and from
    // offset 0.
    if (command.mode == kWriteBufferModeActivate) {
        if (!romMode || command.offset != 0 || command.length != kRomLoaderSize) {
            return {R::NotOfThisUpdate};
        }
        if (loader_.empty()) {
            return {R::NoImage};
        }
        const auto differs = std::mismatch(data.begin(), data.end(), loader_.begin());
        return differs.first == data.end()
                   ? FirewallVerdict{}
                   : FirewallVerdict{R::BytesDiffer,
                                     static_cast<std::uint32_t>(differs.first - data.begin())};
    }
    // Image pieces have one size and start on a multiple of it. The offset limit is the start of
    // the last piece, so a piece cannot run past the image buffer.
    if (command.mode != kWriteBufferModeSaveDeferred || command.length != kPieceSize ||
        command.offset % kPieceSize != 0 || command.offset > kImageBufferSize - kPieceSize) {
        return {R::NotOfThisUpdate};
    }
    if (image_.empty()) {
        return {R::NoImage};
    }
    for (std::uint32_t i = 0; i < data.size(); ++i) {
        if (data[i] != PieceByte(romMode, command.offset + i)) {
            // The detail is the position in the image buffer, not in the piece.
            return {R::BytesDiffer, command.offset + i};
        }
    }
    return {};
}

FirewallVerdict CommandFirewall::JudgeSetNvram(const Session& session, const DecodedCdb& command,
                                               std::span<const std::uint8_t> data) const {
    // Starting the loader carries no data, so there is nothing to compare beyond the mode, address
    // and length.
    if (command.subCode == kSetNvramStartLoader) {
        const bool asSent = *session.romMode && command.address == 0 && command.length == 0;
        return asSent ? FirewallVerdict{} : FirewallVerdict{R::NotOfThisUpdate};
    }
    if (command.subCode != kSetNvramWriteBlock || command.address != kUpdateNvramAddress ||
        command.length != kNvramBlockSize) {
        return {R::NotOfThisUpdate};
    }
    // The block to write is judged against the one read in this session, so the read has to come
    // first.
    if (!session.nvramBlock) {
        return {R::NvramNotRead};
    }
    const NvramBlock& read = *session.nvramBlock;
    // Only the flag byte may differ from the block read, and only as one of its two known values;
    // the first other change is reported by its index.
    for (std::uint32_t i = 0; i < kNvramBlockSize; ++i) {
        const bool allowed = i == kNvramFlagByte
                                 ? data[i] == kNvramFlagClear || data[i] == kNvramFlagSet
                                 : data[i] == read[i];
        if (!allowed) {
            return {R::NvramBytesChanged, i};
        }
    }
    return {};
}

void CommandFirewall::Observe(FirewallClient client, std::string_view path,
                              const DeviceRequest& request, const RequestOutcome& outcome) {
    const std::optional<DecodedCdb> command = DecodeCdb(request.Cdb());
    if (!command) {
        return;
    }
    // Recorded with or without a session, and replacing any earlier permission of this client, so
    // that the sense data of the latest failure can be fetched.
    if (IsBufferCommand(command->command) && !outcome.succeeded) {
        senseAllowed_[client] = std::string(path);
    }
    const auto found = sessions_.find(client);
    if (found == sessions_.end() || found->second.path != path || !outcome.succeeded) {
        return;
    }
    Session& session = found->second;
    // The reported count may exceed the bytes at hand, so the smaller of the two limits what is
    // read from the reply below.
    const std::uint32_t delivered = std::min<std::uint32_t>(
        outcome.transferred, static_cast<std::uint32_t>(outcome.dataIn.size()));
    // The first usable answer fixes the mode for the whole session; later ones do not change it. A
    // zero in the mode byte means ROM mode.
    if (command->command == C::BridgeInfo && !session.romMode &&
        delivered > kBridgeInfoDownloadMode) {
        session.romMode = outcome.dataIn[kBridgeInfoDownloadMode] == 0;
    }
    // Only a complete read of the update's block counts, and each new one replaces the last, so a
    // write is compared with the latest content read.
    if (command->command == C::GetNvram && command->address == kUpdateNvramAddress &&
        command->length == kNvramBlockSize && delivered >= kNvramBlockSize) {
        NvramBlock block{};
        std::copy_n(outcome.dataIn.begin(), kNvramBlockSize, block.begin());
        session.nvramBlock = block;
    }
}

FirewallVerdict CommandFirewall::JudgeSession(FirewallClient client, std::string_view path,
                                              ListedPaths listed) const {
    if (const FirewallVerdict checked = CheckRequestPath(path); !checked.Allowed()) {
        return checked;
    }
    if (!Lists(listed, path)) {
        return {R::PathNotListed};
    }
    const std::string pathText(path);
    if (!IsUsbMassStoragePath(pathText.c_str())) {
        return {R::NotUsbMassStorage};
    }
    // A client has at most one session, even for the same path; it must end the first before
    // beginning another.
    if (sessions_.contains(client)) {
        return {R::SessionAlreadyOpen};
    }
    if (InAnotherClientsSession(client, path)) {
        return {R::InAnotherClientsUpdate};
    }
    return {};
}

FirewallVerdict CommandFirewall::BeginSession(FirewallClient client, std::string_view path,
                                              ListedPaths listed) {
    const FirewallVerdict verdict = JudgeSession(client, path, listed);
    if (verdict.Allowed()) {
        // Mode and NVRAM block start unknown, so nothing learned in an earlier session carries
        // over.
        sessions_.emplace(client, Session{std::string(path), std::nullopt, std::nullopt});
    }
    return verdict;
}

// Leaves a pending sense permission in place, unlike Forget, which drops everything held for the
// client.
void CommandFirewall::EndSession(FirewallClient client) {
    sessions_.erase(client);
}

void CommandFirewall::Forget(FirewallClient client) {
    sessions_.erase(client);
    senseAllowed_.erase(client);
}

std::optional<std::string> CommandFirewall::SessionPath(FirewallClient client) const {
    const auto found = sessions_.find(client);
    if (found == sessions_.end()) {
        return std::nullopt;
    }
    return found->second.path;
}
