// The Windows window over simulated enclosures, for trying the window and the whole update
// under wine, where no disk answers: fwupdate-demo [ENCLOSURES [VERSION]]
//   ENCLOSURES  simulated enclosures attached over USB (default 1)
//   VERSION     "old" (default: the version that needs the update), "new", or "refusing" (the
//               version that needs the update, on a bridge that refuses piece 13 of every
//               download, so that the update fails)
// Each exchange takes a small real latency, so that the updating screen stays up for about two
// seconds as with a real bridge; app/win32/DemoControl.h power-cycles the enclosures. It
// carries the generated test image, which is not firmware.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/demo/LatencyDeviceIo.h"
#include "app/win32/DemoControl.h"
#include "app/win32/Program.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"

namespace {

constexpr std::uint32_t kExchangeLatencyMs = 15;
// Piece 13 of each attempt: the first attempt stops at its 13th WRITE BUFFER, so the second
// attempt's piece 13 is the 26th.
constexpr int kRefusedPiece = 13;

std::vector<std::shared_ptr<SimBridge>> bridges;

LRESULT CALLBACK DemoControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDemoPowerCycle) {
        for (const std::shared_ptr<SimBridge>& bridge : bridges) {
            bridge->PowerCycle();
        }
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The message-only window of the demo's controls; the program's message loop serves it.
HWND CreateDemoControl(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DemoControlProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kDemoControlClass;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, kDemoControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           instance, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const int enclosures = __argc > 1 ? std::atoi(__argv[1]) : 1;
    const char* version = __argc > 2 ? __argv[2] : "old";
    const bool upToDate = std::strcmp(version, "new") == 0;
    const bool refusing = std::strcmp(version, "refusing") == 0;

    SimClock clock;
    SimDeviceIo simulated(clock);
    for (int i = 0; i < enclosures; ++i) {
        const std::string path = "usbstor#sim" + std::to_string(i);
        bridges.push_back(simulated.AttachBridge(
            path, SimBridge::Enclosure(upToDate ? kVersionUpToDate : kVersionNeedsUpdate)));
        if (refusing) {
            SimDisk& disk = *simulated.Find(path);
            disk.faults.push_back({SimCommand::WriteBuffer, kRefusedPiece});
            disk.faults.push_back({SimCommand::WriteBuffer, 2 * kRefusedPiece});
        }
    }
    LatencyDeviceIo io(simulated, kExchangeLatencyMs);
    SimDiskInterfaces disks(simulated);
    EmbeddedResourceStore resources = ProgramResourceStore();
    const HWND control = CreateDemoControl(instance);
    const int status = RunProgram(instance, io, disks, resources, nullptr);
    if (control != nullptr) {
        DestroyWindow(control);
    }
    return status;
}
