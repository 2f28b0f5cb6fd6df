// The tool as it runs on Linux, without a display: the real SG_IO transport (recorded), the
// real libudev disk list, the real hotplug monitor, the embedded test image, and the main form
// driven through the scripted user-interface port on real time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/IDEAccess.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "linux/udev/UdevDiskInterfaces.h"
#include "resources/EmbeddedResources.h"
#include "sim/SimClock.h"
#include "tests/vm/scenarios/RealTimeUiHost.h"
#include "tests/vm/scenarios/RecordingDeviceIo.h"
#include "ui/fwupdate_main.h"

class ToolUnderTest {
public:
    ToolUnderTest();
    ~ToolUnderTest();
    ToolUnderTest(const ToolUnderTest&) = delete;
    ToolUnderTest& operator=(const ToolUnderTest&) = delete;

    // Creates the main form as the application does: constructor with the first refresh,
    // then OnCreate.
    TForm1& Start();
    // The same on other ports wrapped around the tool's own (a trace session around io() and
    // disks()); they must outlive the tool. The update holds its device through `holder`: the
    // tool's own SG_IO port unless another is given (the helper's client port).
    TForm1& Start(DeviceIo& io, DiskInterfaces& disks, DeviceHolder* holder = nullptr);
    TForm1& form() { return *form_; }
    RealTimeUiHost& ui() { return ui_; }
    RecordingDeviceIo& io() { return recorder_; }
    DiskInterfaces& disks() { return disks_; }
    IDEAccess& ide() { return ide_; }
    const ResourceStore& resources() const { return resources_; }

    // Presses UPDATE; true when the update ended on the success screen.
    bool ClickUpdate();

    // What the window shows.
    std::vector<std::string> ListItems() const;
    std::string ScreenText() const;  // the visible screen's rows, joined with " / "
    std::uint32_t Screen() const { return form_->VisibleScreen(); }
    bool Shown(const Control& control) const { return control.visible && control.enabled; }
    // The interface path of the selected device.
    std::string SelectedPath() const;

private:
    SimClock clock_;
    SgIoDeviceIo sgio_;
    RecordingDeviceIo recorder_{sgio_};
    UdevDiskInterfaces disks_;
    EmbeddedResourceStore resources_{ProgramResources()};
    RealTimeUiHost ui_;
    IDEAccess ide_{recorder_};
    std::unique_ptr<TForm1> form_;
};

// The test image the tool carries, as the bridge should end up holding it.
std::vector<std::uint8_t> CarriedImage(const ResourceStore& resources);
