// The Qt window over the simulated ports and the Qt user-interface port, on the offscreen
// platform: geometry, what each screen shows, clicks, keyboard twins and real modal boxes.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <optional>

#include "app/linux/WineFonts.h"
#include "qt/ClassicLook.h"
#include "qt/ClassicWidgets.h"
#include "qt/MainWindow.h"
#include "qt/QtUiHost.h"
#include "resources/EmbeddedResources.h"
#include "support/SimFixture.h"
#include "ui/fwupdate_main.h"

namespace {

// Answers every modal box as soon as the event loop is idle inside it, recording what it
// saw; `whileOpen` runs once inside the first box's loop before it is closed.
class ModalAnswerer {
public:
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon;
        QWidget* parent;
        bool windowVisible;
    };

    ModalAnswerer(QWidget& window, std::function<void()> whileOpen = {})
        : window_(window), whileOpen_(std::move(whileOpen)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start(0);
    }

    std::vector<Seen> seen;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        if (whileOpen_) {
            auto run = std::move(whileOpen_);
            whileOpen_ = nullptr;
            run();
            return;  // closed on a later turn of the box's loop
        }
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                        window_.isVisible()});
        box->button(QMessageBox::Ok)->click();
    }

    QWidget& window_;
    std::function<void()> whileOpen_;
    QTimer poll_;
};

}  // namespace

class MainWindowTest : public SimFixture {
protected:
    void SetUp() override {
        UpdateBusy = 0;
        std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
    }
    void TearDown() override { form.reset(); }

    void Start() {
        form = CreateMainForm(ports);
        window.ShowCentred();
        QCoreApplication::processEvents();
    }
    QPushButton* Button(ControlId id) const {
        return qobject_cast<QPushButton*>(window.ControlWidget(id));
    }
    // The texts of the visible group's rows, top to bottom.
    QStringList VisibleRows() const {
        for (std::uint32_t s = 0; s < kScreenCount; ++s) {
            if (window.GroupWidget(s)->isVisible()) {
                QStringList rows;
                for (std::size_t r = 0; r < kRowsPerScreen; ++r) {
                    rows.append(window.Row(s, r)->text());
                }
                return rows;
            }
        }
        return {};
    }
    int VisibleGroups() const {
        int visible = 0;
        for (std::uint32_t s = 0; s < kScreenCount; ++s) {
            visible += window.GroupWidget(s)->isVisible() ? 1 : 0;
        }
        return visible;
    }
    // The visible buttons inside the client area, by text.
    QStringList VisibleButtons() const {
        QStringList shown;
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->isVisible() && window.rect().contains(button->geometry())) {
                shown.append(button->text() + (button->isEnabled() ? "" : " (disabled)"));
            }
        }
        shown.sort();
        return shown;
    }

    EmbeddedResourceStore resources{{}};  // the program carries nothing
    MainWindow window;
    QtUiHost ui{window};
    Ports ports{io, disks, resources, ui, &window};
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowTest, FixedClassicWindowWithTheCaption) {
    Start();
    EXPECT_EQ(window.size(), QSize(480, 202));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window.windowTitle(), "Tolvi R9 M.2 SSD Enclosure Tool EN v1.0");
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xd4, 0xd0, 0xc8));
    EXPECT_EQ(QApplication::style()->name(), "windows");
    EXPECT_EQ(window.windowIcon().availableSizes(), QList<QSize>({{48, 48}, {128, 128}}));
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // The window's outer position centres its client area on the desktop.
    EXPECT_EQ(window.pos(), desktop.center() - window.rect().center());
}

TEST_F(MainWindowTest, LayoutGeometryFollowsTheTable) {
    Start();
    for (const ControlLayout& layout : kControlLayout) {
        EXPECT_EQ(window.ControlWidget(layout.id)->geometry(),
                  QRect(layout.left, layout.top, layout.width, layout.height))
            << layout.name;
    }
    for (std::uint32_t s = 0; s < kScreenCount; ++s) {
        EXPECT_EQ(window.GroupWidget(s)->geometry(), QRect(0, 0, 473, 153));
        for (std::size_t r = 0; r < kRowsPerScreen; ++r) {
            EXPECT_EQ(window.Row(s, r)->geometry(), QRect(8, kRowTops[r], 460, 25));
        }
    }
    if (HaveMsSansSerif()) {
        EXPECT_EQ(ClassicText::ForCharacterHeight(kRowFontPx).lineHeight(), 20);  // 12-pt face
        EXPECT_EQ(QFontInfo(window.font()).family(), "MS Sans Serif");
    }
}

TEST_F(MainWindowTest, NoDeviceScreenHasNoButton) {
    Start();
    EXPECT_EQ(VisibleGroups(), 1);
    EXPECT_EQ(VisibleRows(), QStringList({"", "No compatible USB device were found.",
                                          "Please plug a compatible USB device.", "", ""}));
    EXPECT_TRUE(VisibleButtons().isEmpty());
}

TEST_F(MainWindowTest, UpdateRequiredShowsTheVersionAndUpdate) {
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    Start();
    EXPECT_EQ(VisibleRows(), QStringList({"", "Firmware version: 00.02.00.09",
                                          "Status: Update required", "", ""}));
    EXPECT_EQ(VisibleButtons(), QStringList({"UPDATE"}));
}

TEST_F(MainWindowTest, UpToDateShowsExitAndItsClickClosesTheWindow) {
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure(kVersionUpToDate));
    Start();
    EXPECT_EQ(VisibleRows(),
              QStringList({"", "Firmware version: 58.01.00.01", "Status: Up to date", "", ""}));
    EXPECT_EQ(VisibleButtons(), QStringList({"EXIT"}));

    QTest::mouseClick(Button(ControlId::TntBtn_exit), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, TheOffScreenTwinIsReachedByTabAndPressedBySpace) {
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure(kVersionUpToDate));
    Start();
    QApplication::setActiveWindow(&window);
    QPushButton* twin = Button(ControlId::btn_Exit);
    ASSERT_TRUE(twin->isVisible() && twin->isEnabled());
    for (int i = 0; i < 8 && QApplication::focusWidget() != twin; ++i) {
        QTest::keyClick(&window, Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), twin);
    QTest::keyClick(twin, Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, WarningBoxComesBeforeTheWindowAndTimersRunWhileItIsOpen) {
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    io.AttachBridge("scsi#/dev/sg3", SimBridge::Enclosure());
    int enumerations = 0;
    ModalAnswerer answerer(window, [&] {
        io.Find("scsi#/dev/sg3")->listed = false;
        enumerations = disks.enumerations;
        ui.StartTimer(kRefreshTimerId, 0);  // its tick refreshes inside the box's loop
    });
    form = CreateMainForm(ports);

    ASSERT_EQ(answerer.seen.size(), 1u);
    const ModalAnswerer::Seen& box = answerer.seen[0];
    EXPECT_EQ(box.title, "Warring");
    EXPECT_EQ(box.text,
              "Multiple USB drives are attached. Please disconnect all devices except the one "
              "that needs to be updated.");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.parent, nullptr);
    EXPECT_FALSE(box.windowVisible);
    EXPECT_EQ(disks.enumerations, enumerations + 1);  // the nested refresh
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    window.ShowCentred();
    EXPECT_EQ(VisibleRows()[2], "Status: Update required");
}

// A focused button that gets disabled hands the focus to the next enabled tab stop after it,
// in the layout's tab order (twins included) as it stands once the window shows the change.
TEST_F(MainWindowTest, TheFocusOfADisabledButtonMovesToTheNextEnabledTabStop) {
    struct Buttons {
        bool update;  // both UPDATE buttons enabled (they stay shown)
        bool exit;    // both EXIT buttons shown and enabled
    };
    struct Case {
        const char* what;
        Buttons before;
        ControlId focused;
        Buttons after;
        std::optional<ControlId> expected;  // none: no control keeps the focus
    };
    const Case cases[] = {
        {"update gives way to exit",
         {true, false},
         ControlId::TntBtn_upd,
         {false, true},
         ControlId::TntBtn_exit},
        {"from the twin", {true, false}, ControlId::btn_upd, {false, true}, ControlId::TntBtn_exit},
        {"round to the twin",
         {false, true},
         ControlId::TntBtn_exit,
         {true, false},
         ControlId::btn_upd},
        {"nothing left", {true, false}, ControlId::TntBtn_upd, {false, false}, std::nullopt},
    };
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    Start();
    QApplication::setActiveWindow(&window);
    const auto set = [this](Buttons buttons) {
        form->btn_upd.visible = form->TntBtn_upd.visible = true;
        form->btn_upd.enabled = form->TntBtn_upd.enabled = buttons.update;
        form->btn_Exit.visible = form->TntBtn_exit.visible = buttons.exit;
        form->btn_Exit.enabled = form->TntBtn_exit.enabled = buttons.exit;
        window.Sync();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.before);
        window.ControlWidget(c.focused)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(window.focusWidget(), window.ControlWidget(c.focused));
        set(c.after);
        QWidget* expected = c.expected ? window.ControlWidget(*c.expected) : nullptr;
        EXPECT_EQ(window.focusWidget(), expected)
            << (window.focusWidget() ? qPrintable(window.focusWidget()->objectName()) : "none");
    }
}

// UPDATE pressed from the keyboard disables itself and every other stop while it runs; the
// window keeps the keyboard, so once EXIT is back Tab reaches it and Space presses it.
TEST_F(MainWindowTest, TheKeyboardStaysAliveThroughAnUpdateStartedFromIt) {
    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    Start();
    QApplication::setActiveWindow(&window);
    QPushButton* update = Button(ControlId::TntBtn_upd);
    update->setFocus(Qt::TabFocusReason);
    QTest::keyClick(update, Qt::Key_Space);
    EXPECT_EQ(VisibleRows()[2], "Update Fail!");  // this build carries no image
    QWidget* focused = QApplication::focusWidget();
    EXPECT_TRUE(focused == nullptr || focused->isEnabled());

    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
}

// The window as assistive technology sees it: the rows of the visible screen are static text
// named by what they say, the buttons are named, and a change of screen is announced on the
// rows that say something.
TEST_F(MainWindowTest, ScreenReadersHearTheRowsAndTheButtons) {
    static std::vector<std::pair<QObject*, QAccessible::Event>> events;
    events.clear();
    SetAccessibilityEventSink([](QAccessibleEvent* event) {
        if (event->accessibleInterface() != nullptr) {
            events.emplace_back(event->object(), event->type());
        }
    });

    io.AttachBridge("usbstor#/dev/sg2", SimBridge::Enclosure());
    Start();
    const std::uint32_t screen = kScreenUpdateRequired;
    ASSERT_TRUE(window.GroupWidget(screen)->isVisible());
    for (std::size_t r = 0; r < kRowsPerScreen; ++r) {
        QAccessibleInterface* row = QAccessible::queryAccessibleInterface(window.Row(screen, r));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::StaticText);
        EXPECT_EQ(row->text(QAccessible::Name), VisibleRows()[static_cast<int>(r)]);
        EXPECT_FALSE(row->state().invisible);
    }
    QAccessibleInterface* update =
        QAccessible::queryAccessibleInterface(Button(ControlId::TntBtn_upd));
    EXPECT_EQ(update->role(), QAccessible::Button);
    EXPECT_EQ(update->text(QAccessible::Name), "UPDATE");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Button(ControlId::TntBtn_exit))
                  ->text(QAccessible::Name),
              "EXIT");

    events.clear();
    form->ShowScreen(kScreenUpdateFail);
    std::vector<QObject*> announced;
    for (const auto& [object, type] : events) {
        if (type == QAccessible::NameChanged) {
            announced.push_back(object);
        }
    }
    EXPECT_EQ(announced, std::vector<QObject*>({window.Row(kScreenUpdateFail, 2)}));

    SetAccessibilityEventSink(nullptr);
}

// The window draws the pictures in docs/screens: at scale 1 pixel for pixel, and at a whole
// scale factor n (this test runs again at QT_SCALE_FACTOR=2) those pictures enlarged n times.
TEST_F(MainWindowTest, DrawsTheDocumentedPicturesEnlargedByTheScaleFactor) {
    if (!HaveMsSansSerif()) {
        GTEST_SKIP() << "the pictures are drawn in " << kWineFontFiles.msSansSerif;
    }
    struct Case {
        const char* picture;
        std::optional<FirmwareVersion> version;  // the enclosure attached, if any
        bool updating;                           // the state the update leaves while it runs
    };
    const Case cases[] = {
        {"screen2-no-device.png", std::nullopt, false},
        {"screen3-update-required.png", kVersionNeedsUpdate, false},
        {"screen5-up-to-date.png", kVersionUpToDate, false},
        {"screen6-updating.png", kVersionNeedsUpdate, true},
    };
    int disk = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        for (SimDisk* attached : io.ListedDisks()) {
            attached->listed = false;  // unplugged before the next case
        }
        if (c.version) {
            io.AttachBridge("usbstor#/dev/sg" + std::to_string(++disk),
                            SimBridge::Enclosure(*c.version));
        }
        Start();
        if (c.updating) {
            form->ShowScreen(kScreenUpdating);
            form->btn_upd.enabled = form->TntBtn_upd.enabled = false;
            window.Sync();
            QCoreApplication::processEvents();
        }
        const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int factor = WholeScaleFactor(window.devicePixelRatioF());
        ASSERT_GE(factor, 1);
        const QImage picture(QStringLiteral(FWTOOL_SCREENS_DIR "/") + c.picture);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(shown, picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(picture.size() * factor, Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation));
        form.reset();
    }
    if (window.devicePixelRatioF() != 1.0) {
        // Standard widgets (message boxes) cannot enlarge a bitmap face: they get an outline one.
        EXPECT_NE(QFontInfo(QApplication::font()).family(), kFormFontFamily);
    }
}

TEST_F(MainWindowTest, ACloseDuringAHandlerWaitsForItToReturn) {
    Start();
    bool visibleAfterClose = false;
    window.RunHandler([&](TForm1& f) {
        window.close();  // the title-bar close box while a handler pumps messages
        f.ShowScreen(kScreenInitial);
        visibleAfterClose = window.isVisible();
    });
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(window.isVisible());
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QDir::tempPath().toLocal8Bit() + "/runtime-fwtool");
    }
    SetDisplayScaling();
    QApplication app(argc, argv);
    ApplyClassicLook(app, kWineFontFiles);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
