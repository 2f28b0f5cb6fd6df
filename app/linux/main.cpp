// Program entry on Linux: the application object, the main window and its message loop.
#include <QApplication>

#include "app/linux/HotplugDeviceEvents.h"
#include "app/linux/WineFonts.h"
#include "linux/helperclient/DeviceRoute.h"
#include "linux/helperclient/qt/QtBusWait.h"
#include "linux/image/LinuxImageFiles.h"
#include "linux/lock/FileInstanceLock.h"
#include "linux/scsi/OpenFailureReport.h"
#include "linux/udev/UdevDiskInterfaces.h"
#include "lock/StartupLock.h"
#include "qt/ClassicLook.h"
#include "qt/MainWindow.h"
#include "qt/ProgramNameArguments.h"
#include "qt/QtUiHost.h"
#include "resources/EmbeddedResources.h"
#include "ui/fwupdate_main.h"
#include "update/ImageFileStore.h"

namespace {

int Run() {
    // The title of the application, which window managers show for its windows' group.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The desktop entry: Wayland compositors find the name and icon of the window through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvant-fwupdate"));
    ApplyClassicLook(*qApp, kWineFontFiles);
    MainWindow window;
    HotplugDeviceEvents hotplug;
    QtUiHost ui(window, &hotplug);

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
    // A build that pins the image's digest but carries no image takes the installed file.
    const EmbeddedResourceStore carried = ProgramResourceStore();
    const LinuxImageFiles imageFiles;
    ImageFileStore resources(carried, imageFiles, kInstalledImagePath,
                             ImageFileUse::WhereNotCarried);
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
