// Program entry on Linux: the application object, the main window and its message loop.
#include <QApplication>

#include "linux/helperclient/DeviceRoute.h"
#include "linux/helperclient/qt/QtBusWait.h"
#include "linux/lock/FileInstanceLock.h"
#include "linux/qt/ClassicLook.h"
#include "linux/qt/MainWindow.h"
#include "linux/qt/ProgramNameArguments.h"
#include "linux/qt/QtUiHost.h"
#include "linux/scsi/OpenFailureReport.h"
#include "linux/udev/UdevDiskInterfaces.h"
#include "lock/StartupLock.h"
#include "resources/EmbeddedResources.h"
#include "ui/fwupdate_main.h"

namespace {

int Run() {
    // The title of the application, which window managers show for its windows' group.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The desktop entry: Wayland compositors find the name and icon of the window through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvant-fwupdate"));
    ApplyClassicLook(*qApp);
    MainWindow window;
    QtUiHost ui(window);

    // One tool at a time: while another holds the lock, a box says which, and the program
    // ends before its window appears or any device is touched.
    FileInstanceLock lock;
    if (!TakeInstanceLock(lock, "korvant-fwupdate", ui)) {
        return 0;
    }

    // Candidate disks that cannot be opened are named on stderr, once per refresh. As root the
    // window reaches the devices itself, as a user through the privileged helper where it is
    // installed; the window's event loop runs while the helper waits for an authentication.
    OpenFailureReport openFailures;
    QtBusWait wait;
    const auto route = DeviceRoute::Choose(
        wait, openFailures, [&ui](const std::string& line) { ui.DebugOutput(line.c_str()); });
    UdevDiskInterfaces udevDisks;
    RoundStartingDiskInterfaces disks(udevDisks, openFailures);
    EmbeddedResourceStore resources = ProgramResourceStore();
    const Ports ports{route->Io(), disks, resources, ui, &window, route->Holder()};

    // The constructor attaches the window, places the status groups and runs the first refresh
    // while the window is not visible yet (a warning box comes before the window); then FormCreate
    // registers for device notifications and sets the caption.
    const std::unique_ptr<TForm1> form = CreateMainForm(ports);

    window.ShowCentred();
    QApplication::exec();
    return 0;
}

}  // namespace

int main() {
    SetDisplayScaling();
    // Qt is given the program's name alone: its own options would let whoever starts the tool
    // through pkexec choose the libraries it loads as root.
    static ProgramNameArguments arguments("korvant-fwupdate");
    QApplication app(arguments.count(), arguments.vector());
    int result = 0;
    CallShowingExceptions([&] { result = Run(); });
    return result;
}
