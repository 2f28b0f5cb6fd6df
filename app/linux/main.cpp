// Program entry on Linux: the application object, the main window and its message loop.
#include <QApplication>

#include "linux/qt/ClassicLook.h"
#include "linux/qt/MainWindow.h"
#include "linux/qt/QtUiHost.h"
#include "linux/scsi/OpenFailureReport.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "linux/udev/UdevDiskInterfaces.h"
#include "resources/EmbeddedResources.h"
#include "ui/fwupdate_main.h"

namespace {

int Run() {
    // The title of the application, which window managers show for its windows' group.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    // The desktop entry: Wayland compositors find the name and icon of the window through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvant-fwupdate"));
    ApplyClassicLook(*qApp);

    // Candidate disks that cannot be opened are named on stderr, once per refresh.
    OpenFailureReport openFailures;
    SgIoDeviceIo io;
    io.ReportOpenFailures(&openFailures);
    UdevDiskInterfaces udevDisks;
    RoundStartingDiskInterfaces disks(udevDisks, openFailures);
    EmbeddedResourceStore resources = ProgramResourceStore();
    MainWindow window;
    QtUiHost ui(window);
    const Ports ports{io, disks, resources, ui};

    // The constructor sets Form1, places the status groups and runs the first refresh while
    // the window is not visible yet (a warning box comes before the window); then FormCreate
    // registers for device notifications and sets the caption.
    const std::unique_ptr<TForm1> form = CreateMainForm(ports);

    window.ShowCentred();
    QApplication::exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SetDisplayScaling();
    QApplication app(argc, argv);  // the command line is not used
    int result = 0;
    CallShowingExceptions([&] { result = Run(); });
    return result;
}
