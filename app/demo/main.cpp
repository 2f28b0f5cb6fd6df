// The demo: the tool's own window on simulated devices, beside a window that attaches and
// detaches them. It starts with one enclosure attached on the firmware that needs the update
// and carries the generated test image in place of the firmware, so the whole cycle can be
// gone through without the enclosure: update, power cycle, up to date.
#include <QApplication>
#include <QPoint>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "app/demo/ControlChannel.h"
#include "app/demo/DemoDeviceEvents.h"
#include "app/demo/DemoDevices.h"
#include "app/demo/DevicePanel.h"
#include "app/demo/LatencyDeviceIo.h"
#include "app/linux/WineFonts.h"
#include "qt/ClassicLook.h"
#include "qt/MainWindow.h"
#include "qt/ProgramNameArguments.h"
#include "qt/QtUiHost.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimDiskInterfaces.h"
#include "ui/fwupdate_main.h"
#include "update/FirmwareImages.h"

namespace {

// Real time per exchange with a simulated device: enough to watch the updating screen
// (about 150 exchanges) without making the demo slow.
constexpr std::uint32_t kExchangeLatencyMs = 15;
constexpr int kPanelGap = 40;

std::vector<std::uint8_t> FirmwareResource(const ResourceStore& resources) {
    const ResourceData image = resources.Find(kImageResourceType, kFirmwareResourceName);
    if (image.bytes == nullptr) {
        return {};
    }
    return {image.bytes, image.bytes + image.size};
}

// Where the device window goes: below the tool's window, kept on the screen.
QPoint BelowOnScreen(const QWidget& window, const QWidget& panel) {
    QPoint at = window.frameGeometry().bottomLeft() + QPoint(0, kPanelGap);
    if (const QScreen* screen = window.screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = panel.frameGeometry().size();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height())));
    }
    return at;
}

int Run() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    ApplyClassicLook(*qApp, kWineFontFiles);

    SimClock clock;
    SimDeviceIo simulated(clock);
    LatencyDeviceIo io(simulated, kExchangeLatencyMs);
    SimDiskInterfaces disks(simulated);
    EmbeddedResourceStore resources = ProgramResourceStore();
    MainWindow window;
    DemoDeviceEvents deviceEvents;
    QtUiHost ui(window, &deviceEvents);
    const Ports ports{io, disks, resources, ui, &window};
    DemoDevices devices(simulated, FirmwareResource(resources),
                        [&deviceEvents](std::uintptr_t event) { deviceEvents.Raise(event); });

    const std::unique_ptr<TForm1> form = CreateMainForm(ports);
    window.ShowCentred();

    DevicePanel panel(devices);
    panel.setAttribute(Qt::WA_QuitOnClose, false);  // closing the tool's window ends the demo
    panel.adjustSize();
    panel.move(BelowOnScreen(window, panel));
    panel.show();

    ControlChannel control(window, panel);
    control.Start();
    return QApplication::exec();
}

}  // namespace

int main() {
    SetDisplayScaling();
    // The demo reads no options either: Qt is given the program's name alone, as the tool.
    static ProgramNameArguments arguments("korvant-fwupdate-demo");
    QApplication app(arguments.count(), arguments.vector());
    int result = 1;
    CallShowingExceptions([&] { result = Run(); });
    return result;
}
