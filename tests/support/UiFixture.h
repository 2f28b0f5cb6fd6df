// The main form over the simulated ports: simulated bridges behind their paths, the scripted
// user-interface port, and helpers to read the window's state.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "resources/EmbeddedResources.h"
#include "sim/ScriptedUiHost.h"
#include "support/SimFixture.h"
#include "ui/fwupdate_main.h"

inline constexpr const char* kUsbPath = "usbstor#/dev/sg2";
inline constexpr const char* kUaspPath = "scsi#/dev/sg3";
inline constexpr const char* k1394Path = "sbp2#/dev/sg4";
inline constexpr std::uint32_t kWarningBox =
    MessageBoxStyle::kTaskModal | MessageBoxStyle::kIconWarning;

// A second simulated system with its own form, for tests that compare several runs.
struct SimSystem {
    SimClock clock;
    SimDeviceIo io{clock};
    SimDiskInterfaces disks{io};
    EmbeddedResourceStore resources{{}};  // the program carries nothing
    ScriptedUiHost ui{clock};
    Ports ports{io, disks, resources, ui, &ui};
};

// A device that answers the probe as a bridge of the maker but that nothing identifies.
inline SimBridge UnidentifiedBridge() {
    SimBridge bridge = SimBridge::Enclosure();
    bridge.SetIdentity("    ");
    bridge.info[8] = bridge.info[9] = bridge.info[10] = '0';
    bridge.infoAlt = bridge.info;
    for (SimCommand c : {SimCommand::BridgeId, SimCommand::BridgeInfoAlt, SimCommand::ReadBuffer,
                         SimCommand::ChipName, SimCommand::VendorB5}) {
        bridge.unsupported.insert(c);
    }
    return bridge;
}

// The visible button and its off-screen twin, which must always agree.
struct ButtonState {
    bool visible;
    bool enabled;
    bool operator==(const ButtonState&) const = default;
};

class UiFixture : public SimFixture {
protected:
    void SetUp() override {
        UpdateBusy = 0;
        std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
    }

    // A bridge of the target family running `version`.
    std::shared_ptr<SimBridge> AttachEnclosure(const std::string& path,
                                               FirmwareVersion version = kVersionNeedsUpdate) {
        return io.AttachBridge(path, SimBridge::Enclosure(version));
    }

    TForm1& Construct() {
        form = std::make_unique<TForm1>(ports);
        return *form;
    }
    TForm1& Start() {
        form = CreateMainForm(ports);
        return *form;
    }

    ButtonState Update() const { return Pair(form->TntBtn_upd, form->btn_upd); }
    ButtonState Exit() const { return Pair(form->TntBtn_exit, form->btn_Exit); }

    std::u16string Row(std::uint32_t screen, std::size_t row) const {
        return form->Group(screen).rows[row];
    }
    std::u16string Version() const { return VersionText; }
    static void CopyText(std::u16string_view text) {
        std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
        std::copy(text.begin(), text.end(), VersionText);
    }

    EmbeddedResourceStore resources{{}};  // the program carries nothing
    ScriptedUiHost ui{clock};
    Ports ports{io, disks, resources, ui, &ui};
    std::unique_ptr<TForm1> form;

private:
    static ButtonState Pair(const Control& visibleButton, const Control& twin) {
        EXPECT_EQ(visibleButton.visible, twin.visible) << "twins disagree";
        EXPECT_EQ(visibleButton.enabled, twin.enabled) << "twins disagree";
        return {visibleButton.visible, visibleButton.enabled};
    }
};

inline constexpr ButtonState kHidden{false, false};
