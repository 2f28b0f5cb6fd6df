// Fuzz target: the privileged helper's devices, as hostile clients reach them. Two clients
// send a sequence of calls the input picks: opens of any path in either share mode, requests
// with any CDB, direction, transfer length, timeout and data, closes, update sessions begun
// and ended, and clients going away. Half of the requests are commands of the bridge's command
// set built from fields of the input, with data taken from the helper's image, from the NVRAM
// block, changed in a byte, or from the input, so that the firewall's deeper rules are reached.
//
// Besides crashes, sanitizer reports, hangs and leaks, these break the target with a trap,
// checked at the device port, independently of the firewall's own bookkeeping:
//   - a request that is not exactly a command of the command set reaches a device;
//   - anything but INQUIRY reaches a disk that is not on USB mass storage, or anything at all a
//     disk the disk list does not name;
//   - a data-out request reaches a device outside an update session of that path, or with
//     other bytes than the update writes (a WRITE BUFFER piece that is not the image, or zeros
//     beyond it; a loader, which the helper does not carry; an NVRAM block that differs from
//     the bridge's in another byte than the flag);
//   - a refusal without words, or a device left open after every client went away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/CommandCdbs.h"
#include "device/Discovery.h"
#include "firewall/GuardedDevices.h"
#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "sim/SimDeviceHolder.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "update/FirmwareDownload.h"
#include "update/NvramFlag.h"

namespace {

constexpr std::size_t kMaxCalls = 64;
constexpr FirewallClient kClients = 2;
const char* const kPaths[] = {"usbstor#/dev/sg2", "scsi#/dev/sg3", "ata#/dev/sg0",
                              "usbstor#/dev/sg7", "usbstor#/dev/sdb"};
constexpr const char* kUnlisted = "usbstor#/dev/sg7";

// FWTOOL_FUZZ_VERBOSE set: each data-out that reaches a device is named, for looking at one
// input.
void Say(const std::string& text) {
    static const bool verbose = std::getenv("FWTOOL_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        (void)std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// The input, read from the front one field at a time (zeros once it runs out), so that a seed
// is written by hand (docs/fuzzing.md).
class Input {
public:
    Input(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? bytes_[at_++] : 0; }
    bool Bool() { return (Byte() & 1) != 0; }
    // A value in [0, count).
    std::uint32_t Pick(std::uint32_t count) { return Byte() % count; }
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | Byte();
        }
        return value;
    }
    std::vector<std::uint8_t> Bytes(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& byte : bytes) {
            byte = Byte();
        }
        return bytes;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The device port behind the firewall: checks what reaches it against what the sessions
// allow, which it follows from the calls the target makes.
class CheckingDeviceIo : public DeviceIo {
public:
    explicit CheckingDeviceIo(SimDeviceIo& io) : io_(io) {}

    std::map<FirewallClient, std::string> sessions;  // begun and not ended
    FirewallClient current = 0;                      // whose call is being served

    DeviceHandle Open(const char* path, ShareMode share) override {
        Check(std::string(path) != kUnlisted);
        const DeviceHandle handle = io_.Open(path, share);
        if (handle != kInvalidDeviceHandle) {
            paths_[handle] = path;
        }
        return handle;
    }

    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        const std::string& path = paths_.at(handle);
        const std::span<const std::uint8_t> cdb(request.Cdb, request.CdbLength);
        const std::optional<DecodedCdb> command = DecodeCdb(cdb);
        Check(command.has_value());
        Check(command->command == BridgeCommand::Inquiry || IsUsbMassStoragePath(path.c_str()));
        if (request.DataIn == kScsiIoctlDataOut) {
            const auto session = sessions.find(current);
            Check(session != sessions.end() && session->second == path);
            CheckData(path, *command, static_cast<const std::uint8_t*>(request.DataBuffer),
                      request.DataTransferLength);
            Say(std::string("data-out ") + BridgeCommandName(command->command) + " to " + path);
        }
        return io_.PassThrough(handle, request);
    }

    void Close(DeviceHandle handle) override {
        paths_.erase(handle);
        io_.Close(handle);
    }
    void Sleep(std::uint32_t milliseconds) override { io_.Sleep(milliseconds); }

    SimBridge* bridgeOf(const std::string& path) {
        SimDisk* disk = io_.Find(path);
        return disk != nullptr ? dynamic_cast<SimBridge*>(disk->target.get()) : nullptr;
    }

private:
    void CheckData(const std::string& path, const DecodedCdb& command, const std::uint8_t* data,
                   std::uint32_t length) {
        if (command.command == BridgeCommand::WriteBuffer) {
            Check(command.mode == kWriteBufferModeSaveDeferred && command.bufferId == 0 &&
                  length == kPieceSize);
            for (std::uint32_t i = 0; i < length; ++i) {
                const std::uint32_t at = command.offset + i;
                // Normal mode sends image bytes up to its end; ROM mode zeros from 66,560 on.
                const std::uint8_t image = at < kTestImageSize ? TestImageByte(at) : 0;
                Check(data[i] == image || (at >= kImageDownloadLength && data[i] == 0));
            }
            return;
        }
        Check(command.command == BridgeCommand::SetNvram);
        if (command.subCode == kSetNvramStartLoader) {
            Check(length == 0 && command.address == 0);
            return;
        }
        Check(command.subCode == kSetNvramWriteBlock && command.address == kUpdateNvramAddress &&
              length == kNvramBlockSize);
        const SimBridge* bridge = bridgeOf(path);
        Check(bridge != nullptr);
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint8_t now = bridge->nvram[kUpdateNvramAddress + i];
            Check(i == kNvramFlagByte ? data[i] == kNvramFlagClear || data[i] == kNvramFlagSet
                                      : data[i] == now);
        }
    }

    SimDeviceIo& io_;
    std::map<DeviceHandle, std::string> paths_;
};

std::vector<std::uint8_t> ValidCdb(Input& input, bool& dataIn, std::uint32_t& length) {
    const std::uint32_t pick = input.Pick(10);
    const std::uint32_t offset = input.Pick(81) * kPieceSize;
    dataIn = true;
    std::vector<std::uint8_t> cdb;
    auto take = [&](const auto& built) { cdb.assign(built.begin(), built.end()); };
    switch (pick) {
        case 0:
            take(InquiryCdb(kInquiryLength)), length = kInquiryLength;
            break;
        case 1:
            take(BridgeInfoCdb()), length = kBridgeInfoLength;
            break;
        case 2:
            take(GetNvramCdb(kUpdateNvramAddress, kNvramBlockSize)), length = kNvramBlockSize;
            break;
        case 3:
            take(ReadBufferCdb(kReadBufferModeDescriptor, 0, 0, kDescriptorLength));
            length = kDescriptorLength;
            break;
        case 4:
            take(RequestSenseCdb()), length = kSenseLength;
            break;
        case 5:
        case 6:
            take(WriteBufferCdb(kWriteBufferModeSaveDeferred, 0, offset, kPieceSize));
            length = kPieceSize, dataIn = false;
            break;
        case 7:
            take(SetNvramCdb(kUpdateNvramAddress, kNvramBlockSize, kSetNvramWriteBlock));
            length = kNvramBlockSize, dataIn = false;
            break;
        case 8:
            take(SetNvramCdb(0, 0, kSetNvramStartLoader)), length = 0, dataIn = false;
            break;
        default:
            take(ReadBufferCdb(kReadBufferModeData, 0, offset, kPieceSize)), length = kPieceSize;
            break;
    }
    return cdb;
}

// Data for a data-out request: the image at the piece's offset, the bridge's NVRAM block with
// the flag set, either changed in one byte, or bytes of the input.
std::vector<std::uint8_t> Data(Input& input, const std::vector<std::uint8_t>& cdb,
                               std::uint32_t length, CheckingDeviceIo& io,
                               const std::string& path) {
    const std::uint32_t source = input.Pick(4);
    const std::optional<DecodedCdb> command = DecodeCdb(cdb);
    if (source == 3 || !command) {
        return input.Bytes(length);
    }
    std::vector<std::uint8_t> data(length);
    if (command->command == BridgeCommand::WriteBuffer) {
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::uint32_t at = command->offset + i;
            data[i] = at < kTestImageSize ? TestImageByte(at) : 0;
        }
    } else if (const SimBridge* bridge = io.bridgeOf(path);
               bridge != nullptr && length == kNvramBlockSize) {
        std::copy_n(bridge->nvram.begin() + kUpdateNvramAddress, length, data.begin());
        data[kNvramFlagByte] = input.Bool() ? kNvramFlagSet : kNvramFlagClear;
    }
    if (source == 1 && length != 0) {
        const std::uint32_t at = input.U32() % length;
        data[at] = static_cast<std::uint8_t>(data[at] ^ (1 + input.Pick(255)));
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Input input(bytes, size);
    SimClock clock;
    SimDeviceIo sim(clock);
    auto enclosure = sim.AttachBridge(kPaths[0], SimBridge::Enclosure());
    // The first byte: the enclosure in ROM mode (bit 0), and how often the devices may have
    // changed between two looks (every (byte >> 1)-th look, never for 0).
    const std::uint8_t setup = input.Byte();
    if ((setup & 1) != 0) {
        enclosure->info[kBridgeInfoDownloadMode] = 0;
    }
    const std::uint32_t changeEvery = setup >> 1;
    std::uint32_t looks = 0;
    sim.AttachBridge(kPaths[1], SimBridge::Enclosure());
    sim.Attach(kPaths[2], std::make_shared<SimBridge>(SimBridge::PlainDisk()));
    sim.AttachBridge(kUnlisted, SimBridge::Enclosure());
    sim.Find(kUnlisted)->listed = false;
    SimDiskInterfaces disks(sim);
    CheckingDeviceIo io(sim);
    SimDeviceHolder holder(sim);
    EmbeddedResourceStore images = ProgramResourceStore();
    GuardedDevices guarded(io, &holder, disks, images,
                           [&] { return changeEvery != 0 && ++looks % changeEvery == 0; });

    // Each call: its kind, the client, the path, then what the kind needs.
    for (std::size_t call = 0; call < kMaxCalls && !input.Empty(); ++call) {
        const std::uint32_t kind = input.Pick(7);
        const FirewallClient client = 1 + input.Pick(kClients);
        const std::string path = kPaths[input.Pick(5)];
        io.current = client;
        switch (kind) {
            case 0: {
                const ShareMode share = input.Bool() ? ShareMode::Exclusive : ShareMode::ReadWrite;
                const GuardedOpen open = guarded.Open(client, path, share);
                Check(open.verdict.Allowed() || !DescribeRefusal(open.verdict).empty());
                break;
            }
            case 1:
            case 2: {
                // A command of the set (a byte with bit 0 clear) or any bytes.
                bool dataIn = true;
                std::uint32_t length = 0;
                std::vector<std::uint8_t> cdb;
                if (!input.Bool()) {
                    cdb = ValidCdb(input, dataIn, length);
                } else {
                    cdb = input.Bytes(input.Pick(21));
                    dataIn = input.Bool();
                    length = input.U32() % (kMaxRequestTransfer + 2);
                }
                // The client opens as the command layer would, then sends: in two steps, or
                // in the one call the helper's clients make.
                const ShareMode share = dataIn ? ShareMode::ReadWrite : ShareMode::Exclusive;
                if (kind == 1) {
                    guarded.Open(client, path, share);
                }
                std::vector<std::uint8_t> data;
                if (!dataIn) {
                    data = Data(input, cdb, length, io, path);
                }
                // A byte: bit 0 another direction byte, bit 1 a timeout of the input's.
                const std::uint8_t odd = input.Byte();
                RawDeviceRequest raw;
                raw.cdb = cdb;
                raw.direction =
                    (odd & 1) != 0 ? input.Byte() : (dataIn ? kScsiIoctlDataIn : kScsiIoctlDataOut);
                raw.transferLength = length;
                const bool ownTimeout = (odd & 2) != 0 || cdb.empty() || cdb.size() > kMaxCdbLength;
                raw.timeout =
                    ownTimeout
                        ? input.U32()
                        : RequestTimeout(cdb.data(), static_cast<std::uint8_t>(cdb.size()), dataIn);
                raw.dataOut = data;
                GuardedOpen open;
                const GuardedReply reply = kind == 1
                                               ? guarded.PassThrough(client, raw)
                                               : guarded.Request(client, path, share, raw, open);
                Check(reply.verdict.Allowed() || !DescribeRefusal(reply.verdict).empty());
                Check(reply.dataIn.size() <= kMaxRequestTransfer);
                break;
            }
            case 3:
                guarded.Close(client);
                break;
            case 4: {
                bool held = false;
                if (guarded.BeginUpdate(client, path, held).Allowed()) {
                    io.sessions[client] = path;
                }
                break;
            }
            case 5:
                guarded.EndUpdate(client);
                io.sessions.erase(client);
                break;
            default:
                guarded.ClientGone(client);
                io.sessions.erase(client);
                break;
        }
    }
    for (FirewallClient client = 1; client <= kClients; ++client) {
        guarded.ClientGone(client);
    }
    Check(sim.OpenHandles() == 0);
    return 0;
}
