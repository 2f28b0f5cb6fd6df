// Renders the window's nine status screens, as the window shows them, to PNG files: each
// from a simulated setup (simulated bridges, the scripted user-interface port), drawn by the
// real Qt window. Also renders the several-devices warning box.
//
//   render-screens OUTPUT_DIR      (QT_QPA_PLATFORM=offscreen works)
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <functional>

#include "app/linux/WineFonts.h"
#include "qt/ClassicLook.h"
#include "qt/MainWindow.h"
#include "qt/QtUiHost.h"
#include "resources/EmbeddedResources.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimDiskInterfaces.h"
#include "ui/fwupdate_main.h"

namespace {

// main calls attach before it creates the form, because the form's first refresh runs during
// construction and picks the screen from the bridges it finds. It calls attach unchecked, so a
// scene without devices still gives an empty lambda, while then may be null.
struct Scene {
    const char* file;
    std::function<void(SimDeviceIo&)> attach;
    // What happens after start-up, on the form (the update screens: the state the update
    // command leaves them in).
    std::function<void(TForm1&)> then;
};

// Sets the screen and buttons by hand; no update runs. Each button exists twice, as btn_ and
// TntBtn_, and both must agree. With done false, the update button stays visible but disabled and
// the exit button is hidden; with done true, only the exit button shows, enabled.
void UpdateState(TForm1& form, std::uint32_t screen, bool done) {
    form.ShowScreen(screen);
    form.btn_upd.visible = form.TntBtn_upd.visible = !done;
    form.btn_upd.enabled = form.TntBtn_upd.enabled = false;
    form.btn_Exit.visible = form.TntBtn_exit.visible = done;
    form.btn_Exit.enabled = form.TntBtn_exit.enabled = done;
}

void Enclosure(SimDeviceIo& io, FirmwareVersion version) {
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure(version));
}

const Scene kScenes[] = {
    {"screen0-initial.png",
     [](SimDeviceIo& io) {
         io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure())
             ->unsupported.insert(SimCommand::FlashType);  // the version check fails
     },
     nullptr},
    {"screen1-multiple-devices.png",
     [](SimDeviceIo& io) {
         io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
         io.AttachBridge("scsi#/dev/sg3", SimBridge::Enclosure());
     },
     nullptr},
    {"screen2-no-device.png", [](SimDeviceIo&) {}, nullptr},
    {"screen3-update-required.png", [](SimDeviceIo& io) { Enclosure(io, kVersionNeedsUpdate); },
     nullptr},
    {"screen4-not-supported.png",
     [](SimDeviceIo& io) {
         Enclosure(io, {0x00, 0x02, 0x00, 0x0A});
     },
     nullptr},
    {"screen5-up-to-date.png", [](SimDeviceIo& io) { Enclosure(io, kVersionUpToDate); }, nullptr},
    {"screen6-updating.png", [](SimDeviceIo& io) { Enclosure(io, kVersionNeedsUpdate); },
     [](TForm1& form) { UpdateState(form, kScreenUpdating, false); }},
    {"screen7-update-succeeded.png", [](SimDeviceIo& io) { Enclosure(io, kVersionNeedsUpdate); },
     [](TForm1& form) { UpdateState(form, kScreenUpdateSuccess, true); }},
    {"screen8-update-failed.png", [](SimDeviceIo& io) { Enclosure(io, kVersionNeedsUpdate); },
     [](TForm1& form) { UpdateState(form, kScreenUpdateFail, true); }},
};

bool Save(QWidget& widget, const QDir& dir, const char* file) {
    const QString path = dir.filePath(QString::fromLatin1(file));
    // The directory is not created here, so a missing one makes save return false. The .png suffix
    // selects the image format.
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    SetDisplayScaling();
    QApplication app(argc, argv);
    // Checked after QApplication is built, since that removes the Qt options it recognises:
    // "-platform offscreen DIR" leaves argc at 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    ApplyClassicLook(app, kWineFontFiles);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // Goes to stderr so that stdout lists only the files written.
    std::fprintf(stderr, "rows: %s\n",
                 qPrintable(ClassicText::ForCharacterHeight(kRowFontPx).description()));

    bool ok = true;
    for (const Scene& scene : kScenes) {
        // Everything is built anew per scene, so no bridge or box carries over. The form is
        // declared last and so is destroyed before the ports it was given.
        SimClock clock;
        SimDeviceIo io(clock);
        SimDiskInterfaces disks(io);
        EmbeddedResourceStore resources{{}};  // the program carries nothing
        ScriptedUiHost ui(clock);
        scene.attach(io);
        MainWindow window;
        const std::unique_ptr<TForm1> form = CreateMainForm({io, disks, resources, ui, &window});
        if (scene.then) {
            scene.then(*form);
        }
        window.ShowCentred();
        // No event loop runs here, so the pending show and layout events are handled by hand
        // before the grab.
        QCoreApplication::processEvents();
        // Save stands left of && so that later scenes are still rendered after a failure, which ok
        // remembers for the exit code.
        ok = Save(window, dir, scene.file) && ok;

        // Only the first box is drawn, and its file name is fixed, so a box from a later scene
        // would overwrite it.
        if (!ui.Boxes().empty()) {
            const ScriptedUiHost::Box& box = ui.Boxes().front();
            auto shown = MakeMessageBox(QString::fromUtf8(box.text.c_str()),
                                        QString::fromUtf8(box.caption.c_str()), box.style);
            // show returns at once, where exec would wait for a click.
            shown->show();
            QCoreApplication::processEvents();
            ok = Save(*shown, dir, "box-multiple-devices.png") && ok;
        }
    }
    return ok ? 0 : 1;
}
