// Construction from the layout, OnCreate, teardown and the message map.
#include "support/UiFixture.h"

// Devices are attached before Start, which builds the form and runs its first refresh.
class StartupTest : public UiFixture {};

TEST_F(StartupTest, TheFirstRefreshSeesTheLayoutAsBuilt) {
    bool seen = false;
    // The first pump comes before the refresh changes any control, so the hook sees the form just
    // as the layout built it.
    ui.AtPump(1, [&](TForm1& f) {
        seen = true;
        EXPECT_EQ(&f, Form1);
        // The real title is set only after the first refresh.
        EXPECT_EQ(f.Caption(), u"Form1");
        for (const ControlLayout& layout : kControlLayout) {
            SCOPED_TRACE(layout.name);
            const Control& control = f.ControlById(layout.id);
            // Compares addresses: the control must point at its entry in the table itself, not at
            // a copy.
            EXPECT_EQ(control.layout, &layout);
            EXPECT_EQ(control.visible, layout.visible);
            EXPECT_TRUE(control.enabled);
            const bool wide =
                layout.kind == ControlKind::WideLabel || layout.kind == ControlKind::WideButton;
            const std::u16string caption = layout.caption;
            // Wide controls keep their text in wideCaption. Narrow captions are widened char by
            // char for the comparison, which works only for ASCII text.
            EXPECT_EQ(wide ? control.wideCaption
                           : std::u16string(control.caption.begin(), control.caption.end()),
                      caption);
        }
        for (std::uint32_t s = 0; s < kScreenCount; ++s) {
            EXPECT_EQ(f.Group(s).left, 0);
            EXPECT_EQ(f.Group(s).top, 0);
        }
        EXPECT_EQ(&f.ControlById(ControlId::cbb_DeviceList), &f.cbb_DeviceList);
        EXPECT_EQ(&f.ControlById(ControlId::TntBtn_exit), &f.TntBtn_exit);
    });
    AttachEnclosure(kUsbPath);
    Start();
    EXPECT_TRUE(seen);
}

TEST_F(StartupTest, OnCreateRegistersAfterTheFirstRefreshAndSetsTheCaption) {
    AttachEnclosure(kUsbPath);
    // The second enclosure makes the first refresh open its warning box, which gives the log an
    // event to order the registration against.
    AttachEnclosure(kUaspPath);
    Start();

    EXPECT_EQ(form->Caption(), u"Tolvi R9 M.2 SSD Enclosure Tool EN v1.0");
    EXPECT_NE(form->NotifyHandle, nullptr);
    const std::vector<std::string> events = ui.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].starts_with("debug This build carries no firmware image"));
    EXPECT_TRUE(events[1].starts_with("box Warring: "));  // before the window can be shown
    EXPECT_EQ(events[2], "register");
}

// A build without the firmware image says so once, before anything else, and names what the
// failure of an update will say; a build that carries one says nothing.
TEST_F(StartupTest, OnlyABuildWithoutTheImageSaysSoAtStartUp) {
    Start();
    ASSERT_EQ(ui.DebugLines().size(), 1u);
    const std::string& notice = ui.DebugLines().front();
    // The first newline found is also the last character, so there is no other.
    EXPECT_EQ(notice.find('\n'), notice.size() - 1);  // one line
    EXPECT_NE(notice.find("\"no image in this build\""), std::string::npos);
    EXPECT_NE(notice.find("-DFWTOOL_FIRMWARE_IMAGE="), std::string::npos);

    // A system of its own, so the notice already logged by the fixture's form cannot be mistaken
    // for one from this form.
    SimSystem withImage;
    EmbeddedResourceStore images = ProgramResourceStore();
    const Ports imagePorts{withImage.io, withImage.disks, images, withImage.ui};
    const auto carrying = CreateMainForm(imagePorts);
    EXPECT_TRUE(withImage.ui.DebugLines().empty());
}

TEST_F(StartupTest, AFailedRegistrationIsKeptAsNullAndStillUnregistered) {
    ui.failRegistration = true;
    Start();
    EXPECT_EQ(form->NotifyHandle, nullptr);
    form.reset();
    // The null handle is passed on to unregistering like any other, so exactly one null entry is
    // recorded.
    EXPECT_EQ(ui.Unregistered(), std::vector<NotificationHandle>{nullptr});
    EXPECT_EQ(Form1, nullptr);
}

TEST_F(StartupTest, TheDestructorEndsTheRegistration) {
    Start();
    // Copied first, because the form that holds it is gone after the reset.
    const NotificationHandle handle = form->NotifyHandle;
    form.reset();
    EXPECT_EQ(ui.Unregistered(), std::vector<NotificationHandle>{handle});
}

TEST_F(StartupTest, DispatchKeepsTimerAndDeviceMessagesAndPassesOthersOn) {
    Start();
    const int enumerations = disks.enumerations;
    // None of these messages leads to a refresh, yet the form handles them itself; being ignored
    // is not the same as being passed on.
    for (Message m : {Message{kWmTimer, kRefreshTimerId + 1, 0, 0},
                      Message{kWmDeviceChange, kDbtDeviceArrival, 0, 0},
                      Message{kWmDeviceChange, 0x8001, 0, 0}}) {
        form->Dispatch(m);
        EXPECT_EQ(m.Result, 0);
    }
    EXPECT_EQ(form->InheritedMessages(), 0);
    EXPECT_FALSE(ui.TimerRunning(kRefreshTimerId));
    // A message outside the form's map reaches the inherited handler, which shows that the zero
    // count above was not just a counter that never moves.
    Message paint{0x000F, 0, 0, 0};
    form->Dispatch(paint);
    EXPECT_EQ(form->InheritedMessages(), 1);
    EXPECT_EQ(disks.enumerations, enumerations);
}
