// The Qt port's device notifications come from the source the program hands it: the form's
// registration is the source's, the device changes it delivers reach the form, and the
// registration ends with the form. Without a source, or with one that cannot deliver, the
// registration fails as the port's contract says.
#include <gtest/gtest.h>

#include <memory>

#include "app/demo/DemoDeviceEvents.h"
#include "qt/MainWindow.h"
#include "qt/QtUiHost.h"
#include "resources/EmbeddedResources.h"
#include "support/SimFixture.h"
#include "ui/fwupdate_main.h"

namespace {

// The demo's source, keeping sight of the registration it handed out.
class WatchedSource : public DemoDeviceEvents {
public:
    Registration Register(Deliver deliver) override {
        Registration registration = DemoDeviceEvents::Register(std::move(deliver));
        handedOut = registration;
        return registration;
    }
    std::weak_ptr<void> handedOut;
};

class CannotDeliver : public DeviceEventSource {
public:
    Registration Register(Deliver /*deliver*/) override { return nullptr; }
};

class QtDeviceEventsTest : public SimFixture {
protected:
    void SetUp() override { UpdateBusy = 0; }

    std::unique_ptr<TForm1> CreateForm(QtUiHost& ui) {
        return CreateMainForm(Ports{io, disks, resources, ui, &window});
    }

    EmbeddedResourceStore resources{{}};
    MainWindow window;
};

TEST_F(QtDeviceEventsTest, TheSourcesDeviceChangesReachTheFormWhileItIsRegistered) {
    WatchedSource source;
    QtUiHost ui(window, &source);
    std::unique_ptr<TForm1> form = CreateForm(ui);
    ASSERT_NE(form->NotifyHandle, nullptr);
    EXPECT_EQ(form->NotifyHandle, source.handedOut.lock().get());

    ui.StopTimer(kRefreshTimerId);
    source.Raise(kDbtDevNodesChanged);
    EXPECT_TRUE(ui.TimerRunning(kRefreshTimerId));  // the form's auto-refresh

    form.reset();
    EXPECT_TRUE(source.handedOut.expired());
}

TEST_F(QtDeviceEventsTest, WithoutADeliveringSourceTheRegistrationFails) {
    CannotDeliver cannotDeliver;
    struct Case {
        const char* what;
        DeviceEventSource* source;
    };
    const Case cases[] = {{"no source", nullptr}, {"a source that cannot deliver", &cannotDeliver}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QtUiHost ui(window, c.source);
        const std::unique_ptr<TForm1> form = CreateForm(ui);
        EXPECT_EQ(form->NotifyHandle, nullptr);
    }
}

}  // namespace
