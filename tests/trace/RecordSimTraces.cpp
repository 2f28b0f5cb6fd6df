// Records the sample traces of tests/traces/ on the simulator: the main form started on a
// simulated enclosure, UPDATE pressed where offered. The data written are the generated test
// image, never firmware.
//
//   record-sim-traces <folder>
#include <cstdio>
#include <functional>
#include <string>

#include "resources/EmbeddedResources.h"
#include "sim/ProgramTraceImage.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "support/HostTraceFileOpener.h"
#include "trace/TraceSession.h"
#include "ui/fwupdate_main.h"

namespace {

// Runs the main form once per sample on a fresh simulated system and writes what it asks of its
// devices to a trace file. Record attaches the sample's bridges, opens a trace session around the
// simulated ports, and gives the form the session's ports instead of the bare ones, so that its
// requests pass through the recorder. The session must be finished before a recording counts as
// made.
constexpr const char* kPath = "usbstor#/dev/sg2";

struct Sample {
    const char* file;
    std::function<void(SimDeviceIo&)> attach;
};

bool Record(const std::string& path, const Sample& sample) {
    SimClock clock;
    SimDeviceIo io(clock);
    SimDiskInterfaces disks(io);
    // The bridges must be there before the form is created, since its creation already lists the
    // disks.
    sample.attach(io);
    std::string error;
    HostTraceFileOpener files;
    auto trace =
        TraceSession::Open(files, path, ExistingTrace::Replace, {"record-sim-traces", "1.0.0"},
                           ProgramTraceImage(), io, disks, error);
    if (!trace) {
        (void)std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    ScriptedUiHost ui(clock);
    EmbeddedResourceStore images = ProgramResourceStore();
    // The form is declared last and so destroyed first, while the ports it was given still exist.
    const auto form = CreateMainForm({trace->Io(), trace->Disks(), images, ui});
    ui.SetForm(form.get());
    // Where no update is offered, the trace holds only what creating the form asked for.
    if (form->TntBtn_upd.visible && form->TntBtn_upd.enabled) {
        form->TntBtn_updClick(form.get());
    }
    if (!trace->Finish(error)) {
        (void)std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

// Exits with 2 on a wrong argument count and with 1 at the first sample that fails, leaving the
// later ones unrecorded. The folder is joined to the file name with a slash.
int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const Sample samples[] = {
        {"sim-update-succeeds.jsonl",
         [](SimDeviceIo& io) { io.AttachBridge(kPath, SimBridge::Enclosure()); }},
        {"sim-up-to-date-beside-a-plain-disk.jsonl",
         [](SimDeviceIo& io) {
             io.AttachBridge("usbstor#/dev/sg1", SimBridge::PlainDisk());
             io.AttachBridge(kPath, SimBridge::Enclosure(kVersionUpToDate));
         }},
    };
    for (const Sample& sample : samples) {
        if (!Record(std::string(argv[1]) + "/" + sample.file, sample)) {
            return 1;
        }
    }
    return 0;
}
