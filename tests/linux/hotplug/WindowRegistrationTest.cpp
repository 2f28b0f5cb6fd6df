// The window's registration for device notifications on Linux: the Qt user-interface port
// sets up the hotplug monitor, and a real kernel event for a disk reaches the form, which
// starts its refresh timer. Skips where loop devices or kernel uevents are not available.
#include <gtest/gtest.h>

#include <QApplication>

#include "KernelEvents.h"
#include "linux/hotplug/HotplugMonitor.h"
#include "linux/qt/MainWindow.h"
#include "linux/qt/QtUiHost.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "ui/fwupdate_main.h"

namespace {

class NoResources : public ResourceStore {
public:
    ResourceData Find(const char*, const char*) const override { return {}; }
};

TEST(WindowRegistration, AKernelDiskEventStartsTheRefreshTimer) {
    int argc = 1;
    char name[] = "hotplug_window_tests";
    char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    SimClock clock;
    SimDeviceIo io(clock);
    SimDiskInterfaces disks(io);
    NoResources resources;
    MainWindow window;
    QtUiHost ui(window);
    const Ports ports{io, disks, resources, ui, &window};
    std::unique_ptr<TForm1> form = CreateMainForm(ports);
    ASSERT_NE(form->NotifyHandle, nullptr);

    const std::unique_ptr<LoopDevice> loop = LoopDevice::Attach();
    if (!loop) {
        GTEST_SKIP() << "no loop device can be attached here (losetup not permitted)";
    }
    // A monitor of the test's own tells when the kernel's event for this loop device has
    // arrived, and whether the kernel's events reach the process at all.
    bool witnessed = false;
    const auto witness = HotplugMonitor::Create([](Message&) {});
    ASSERT_NE(witness, nullptr);
    witness->SetObserver([&](const Uevent& event, const DeviceEvents&) {
        witnessed = witnessed || (event.sysname == loop->Sysname() && event.action == "add");
    });
    QCoreApplication::processEvents();
    ui.StopTimer(kRefreshTimerId);  // whatever other devices did meanwhile

    ASSERT_TRUE(loop->Raise("add"));
    if (!RunUntil([&] { return witnessed; }, kEventWaitMs)) {
        GTEST_SKIP() << "kernel uevents do not reach this process";
    }
    EXPECT_TRUE(RunUntil([&] { return ui.TimerRunning(kRefreshTimerId); }, kEventWaitMs));
    form.reset();  // ends the registration while the monitor is live
}

}  // namespace
