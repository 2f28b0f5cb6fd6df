// The privileged helper of the tests: the helper's own service and firewall on simulated
// enclosures with the test image, and an object of its own on the bus through which the tests
// see what the enclosures and the device hold went through.
//
//   fwtest-sim-helper [--enclosures N] [--idle-ms N] [--rom-mode]
//                     [--gate-at-write N --gated FIFO --gate FIFO]
//
// With a gate, the Nth WRITE BUFFER that reaches an enclosure first writes a byte to the
// `gated` FIFO, then waits for a byte on the `gate` FIFO: the test acts while the request is
// in flight, as while a real one waits for the bridge.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "linux/helper/HelperProgram.h"
#include "linux/helperclient/SdBusPtr.h"
#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "sim/ExchangeRecord.h"
#include "sim/SimDeviceHolder.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "tests/linux/helper/SimEnclosures.h"
#include "update/NvramFlag.h"

namespace {

constexpr const char* kSimObjectPath = "/com/korvant/FwUpdate1/Sim";
constexpr int kGateTimeoutMs = 60000;
constexpr const char* kSimInterface = "com.korvant.FwUpdate1.Sim";

struct Options {
    int enclosures = 1;
    std::uint64_t idleMs = 60000;
    bool romMode = false;
    int gateAtWrite = 0;
    std::string gated;
    std::string gate;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--rom-mode") {
            options.romMode = true;
            continue;
        }
        if (value == nullptr) {
            return false;
        }
        ++i;
        if (option == "--enclosures") {
            options.enclosures = std::atoi(value);
        } else if (option == "--idle-ms") {
            options.idleMs = std::strtoull(value, nullptr, 10);
        } else if (option == "--gate-at-write") {
            options.gateAtWrite = std::atoi(value);
        } else if (option == "--gated") {
            options.gated = value;
        } else if (option == "--gate") {
            options.gate = value;
        } else {
            return false;
        }
    }
    return true;
}

// The simulated port, with the gate in front of one WRITE BUFFER.
class GatedDeviceIo : public DeviceIo {
public:
    GatedDeviceIo(SimDeviceIo& io, const Options& options) : io_(io), options_(options) {}

    DeviceHandle Open(const char* path, ShareMode share) override { return io_.Open(path, share); }
    void Close(DeviceHandle handle) override { io_.Close(handle); }
    void Sleep(std::uint32_t milliseconds) override { io_.Sleep(milliseconds); }
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        if (request.CdbLength > 0 && request.Cdb[0] == 0x3B && ++writes_ == options_.gateAtWrite) {
            Signal(options_.gated);
            Await(options_.gate);
        }
        return io_.PassThrough(handle, request);
    }

private:
    // Neither waits longer than a test may: a test that went away leaves no helper behind.
    static void Signal(const std::string& fifo) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const char byte = 1;
            (void)!::write(fd, &byte, 1);
            ::close(fd);
        }
    }
    static void Await(const std::string& fifo) {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            pollfd entry{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&entry, 1, kGateTimeoutMs) == 1) {
                (void)!::read(fd, &byte, 1);
            }
            ::close(fd);
        }
    }

    SimDeviceIo& io_;
    const Options& options_;
    int writes_ = 0;
};

struct SimState {
    SimDeviceIo* io;
    SimDeviceHolder* holder;
};

// State(path) -> (held, writes, holds the image, NVRAM flag byte, exchanges)
int OnState(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    const auto& state = *static_cast<SimState*>(userdata);
    const char* path = nullptr;
    if (const int r = sd_bus_message_read(call, "s", &path); r < 0) {
        return r;
    }
    SimDisk* disk = state.io->Find(path);
    auto* bridge = disk != nullptr ? dynamic_cast<SimBridge*>(disk->target.get()) : nullptr;
    if (bridge == nullptr) {
        sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no enclosure at that path");
        return -EINVAL;
    }
    bool held = false;
    for (const SimDeviceHolder::Event& event : state.holder->events) {
        if (event.path == path) {
            held = event.held;
        }
    }
    std::uint32_t writes = 0;
    std::uint32_t exchanges = 0;
    for (const ExchangeRecord& exchange : state.io->Exchanges()) {
        if (exchange.path == path) {
            ++exchanges;
            writes += exchange.Command() == SimCommand::WriteBuffer ? 1 : 0;
        }
    }
    std::vector<std::uint8_t> image(kTestImageSize);
    for (std::uint32_t i = 0; i < kTestImageSize; ++i) {
        image[i] = TestImageByte(i);
    }
    return sd_bus_reply_method_return(call, "bubyu", held ? 1 : 0, writes,
                                      bridge->HoldsImage(image) ? 1 : 0, bridge->NvramFlag(),
                                      exchanges);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "fwtest-sim-helper: bad arguments\n");
        return 2;
    }
    SimClock clock;
    SimDeviceIo sim(clock);
    AttachSimDisks(sim, options.enclosures);
    if (options.romMode) {
        auto* bridge = dynamic_cast<SimBridge*>(sim.Find(SimEnclosurePath(0))->target.get());
        bridge->info[6] = 0;
    }
    SimDiskInterfaces disks(sim);
    GatedDeviceIo io(sim, options);
    SimDeviceHolder holder(sim);
    const EmbeddedResourceStore images = ProgramResourceStore();
    SimState state{&sim, &holder};

    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("State", "s", "bubyu", &OnState, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    sd_bus_slot* slot = nullptr;
    const HelperPorts ports{
        io, &holder, disks, images, [] { return false; }, [](std::string_view) { return 0; }};
    const int status = RunHelper(ports, options.idleMs * 1000, [&](sd_bus* bus) {
        return sd_bus_add_object_vtable(bus, &slot, kSimObjectPath, kSimInterface, kVtable, &state);
    });
    sd_bus_slot_unref(slot);
    return status;
}
