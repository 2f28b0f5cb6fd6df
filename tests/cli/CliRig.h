// The command-line program over simulated ports: disks and bridges, the console, the clock,
// device events, signals, open failures and the lock, with the embedded test image; traces go
// to real files through the platform's port.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliProgram.h"
#include "cli/ExitCode.h"
#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "sim/SimCliPorts.h"
#include "sim/SimDeviceHolder.h"
#include "sim/SimDiskInterfaces.h"
#include "sim/SimHotplug.h"
#include "sim/SimImageFiles.h"
#include "sim/SimInstanceLock.h"
#include "support/HostTraceFileOpener.h"

inline constexpr const char* kEnclosurePath = "usbstor#/dev/sg2";
inline constexpr const char* kSecondPath = "usbstor#/dev/sg3";
inline constexpr const char* kProgramName = "korvant-fwupdate-cli";

// Runs an action at the n-th pass-through request from now (counting from 1), before the
// request is carried out.
class HookedDeviceIo : public DeviceIo {
public:
    explicit HookedDeviceIo(DeviceIo& inner) : inner_(inner) {}

    void AtRequest(int n, std::function<void()> action) {
        hookAt_ = requests_ + n;
        action_ = std::move(action);
    }
    int Requests() const { return requests_; }

    DeviceHandle Open(const char* path, ShareMode share) override {
        return inner_.Open(path, share);
    }
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override {
        if (++requests_ == hookAt_ && action_) {
            action_();
        }
        return inner_.PassThrough(handle, request);
    }
    void Close(DeviceHandle handle) override { inner_.Close(handle); }
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

private:
    DeviceIo& inner_;
    int requests_ = 0;
    int hookAt_ = 0;
    std::function<void()> action_;
};

struct CliRig {
    SimClock clock;
    SimDeviceIo io{clock};
    HookedDeviceIo hooked{io};
    SimDiskInterfaces disks{io};
    EmbeddedResourceStore images = ProgramResourceStore();
    SimConsole console;
    SimCliClock cliClock{clock};
    SimHotplugEvents hotplug{clock};
    SimHotplug plugs{[this](std::uintptr_t) { hotplug.Raise(); }};
    SimSignalHold signals;
    SimOpenFailureReasons openFailures;
    SimMachine machine;  // its lock, taken by each run as by a process of its own
    SimDeviceHolder holder{io};
    HostTraceFileOpener hostTraceFiles;  // real files, opened with the test's own rights
    SimImageFiles imageFiles;            // the files --image may name
    ResourceStore* resources = &images;
    // Ports that stand in for the simulated disks, such as a trace's replay.
    DeviceIo* deviceIo = &hooked;
    DiskInterfaces* diskList = &disks;
    TraceFileOpener* traceOpener = &hostTraceFiles;

    std::shared_ptr<SimBridge> Enclosure(const char* path = kEnclosurePath,
                                         FirmwareVersion version = kVersionNeedsUpdate) {
        return io.AttachBridge(path, SimBridge::Enclosure(version));
    }
    SimDisk& Disk(const char* path = kEnclosurePath) { return *io.Find(path); }

    int Run(std::vector<std::string_view> arguments) {
        SimInstanceLock lock(machine);  // taken by each run, as by a process of its own
        const CliPorts ports{*deviceIo, *diskList,    *resources, console,
                             cliClock,  hotplug,      signals,    openFailures,
                             lock,      *traceOpener, &holder,    &imageFiles};
        return RunCli(arguments, ports, CliIdentity{kProgramName, "1.0.0"});
    }

    // Exchanges that write to a bridge: WRITE BUFFER and SetNvram.
    int Writes(std::string_view path = {}) const {
        int writes = 0;
        for (const std::string& name : io.CommandNames(path)) {
            writes += name == "WRITE_BUFFER" || name == "SET_NVRAM" ? 1 : 0;
        }
        return writes;
    }
    int Count(std::string_view command, std::string_view path = {}) const {
        int count = 0;
        for (const std::string& name : io.CommandNames(path)) {
            count += name == command ? 1 : 0;
        }
        return count;
    }
};

inline int Code(ExitCode code) {
    return static_cast<int>(code);
}

// A test image of the embedded size.
inline std::vector<std::uint8_t> EmbeddedTestImage() {
    std::vector<std::uint8_t> image(kTestImageSize);
    for (std::uint32_t i = 0; i < kTestImageSize; ++i) {
        image[i] = TestImageByte(i);
    }
    return image;
}
