// The window over the simulated enclosures the tests' helper serves: its own disk list
// simulated at the same paths, the devices reached as the window reaches them (run as a user,
// through the helper), driven through standard input as the demo is (app/demo/ControlChannel.h).
//
//   fwtest-helper-window ENCLOSURES < COMMANDS
#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "app/demo/ControlChannel.h"
#include "app/linux/WineFonts.h"
#include "linux/helperclient/DeviceRoute.h"
#include "linux/helperclient/qt/QtBusWait.h"
#include "linux/lock/FileInstanceLock.h"
#include "lock/StartupLock.h"
#include "qt/ClassicLook.h"
#include "qt/MainWindow.h"
#include "qt/QtUiHost.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimDiskInterfaces.h"
#include "tests/linux/helper/SimEnclosures.h"
#include "ui/fwupdate_main.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const int enclosures = std::atoi(argv[1]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ApplyClassicLook(app, kWineFontFiles);
    MainWindow window;
    QtUiHost ui(window);
    FileInstanceLock lock;
    if (!TakeInstanceLock(lock, "korvant-fwupdate", ui)) {
        return 3;
    }
    SimClock clock;
    SimDeviceIo sim(clock);
    AttachSimDisks(sim, enclosures);
    SimDiskInterfaces disks(sim);
    OpenFailureReport openFailures;
    QtBusWait wait;
    const auto route = DeviceRoute::Choose(
        wait, openFailures, [&ui](const std::string& line) { ui.DebugOutput(line.c_str()); });
    EmbeddedResourceStore resources = ProgramResourceStore();
    const Ports ports{route->Io(), disks, resources, ui, &window, route->Holder()};
    const std::unique_ptr<TForm1> form = CreateMainForm(ports);
    window.ShowCentred();
    QWidget noDevicePanel;
    ControlChannel control(window, noDevicePanel);
    control.Start();
    return QApplication::exec();
}
