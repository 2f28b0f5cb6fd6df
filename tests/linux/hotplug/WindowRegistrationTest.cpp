// The window's registration for device notifications on Linux: the Qt user-interface port
// sets up the hotplug monitor the program hands it, and a real kernel event for a disk
// reaches the form, which starts its refresh timer. Skips where loop devices cannot be
// attached or the kernel's uevents do not reach the process, as the test's own netlink
// socket sees.
#include <gtest/gtest.h>

#include <QApplication>

#include "KernelEvents.h"
#include "KernelUeventWitness.h"
#include "app/linux/HotplugDeviceEvents.h"
#include "qt/MainWindow.h"
#include "qt/QtUiHost.h"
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
    HotplugDeviceEvents hotplug;
    QtUiHost ui(window, &hotplug);
    const Ports ports{io, disks, resources, ui, &window};
    std::unique_ptr<TForm1> form = CreateMainForm(ports);
    ASSERT_NE(form->NotifyHandle, nullptr);

    const std::unique_ptr<LoopDevice> loop = LoopDevice::Attach();
    if (!loop) {
        GTEST_SKIP() << "no loop device can be attached here (losetup not permitted)";
    }
    // A netlink socket of the test's own, apart from the window's monitor, tells whether the
    // kernel's event for this loop device reached the process.
    const std::unique_ptr<KernelUeventWitness> witness = KernelUeventWitness::Open();
    ASSERT_NE(witness, nullptr);
    QCoreApplication::processEvents();
    ui.StopTimer(kRefreshTimerId);  // whatever other devices did meanwhile

    ASSERT_TRUE(loop->Raise("add"));
    if (!RunUntil([&] { return witness->Saw("add", loop->Sysname()); }, kEventWaitMs)) {
        GTEST_SKIP() << kNoKernelUevents;
    }
    EXPECT_TRUE(RunUntil([&] { return ui.TimerRunning(kRefreshTimerId); }, kEventWaitMs))
        << "the kernel sent the event; the window did not start its refresh";
    form.reset();  // ends the registration while the monitor is live
}

}  // namespace
