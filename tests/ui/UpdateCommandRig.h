// The main form over the simulated ports with the embedded test image: the enclosure's bridge
// behind a USB path, the scripted user-interface port, and the form started on it.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/ScriptedUiHost.h"
#include "sim/SimDeviceHolder.h"
#include "sim/SimDiskInterfaces.h"
#include "support/UpdateRig.h"
#include "ui/fwupdate_main.h"

inline constexpr const char* kFormPath = "usbstor#/dev/sg2";

using Handler = void (TForm1::*)(void*);

struct UpdateCommandRig {
    UpdateCommandRig() {
        UpdateBusy = 0;
        std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
    }

    SimClock clock;
    SimDeviceIo io{clock};
    SimDiskInterfaces disks{io};
    EmbeddedResourceStore images = ProgramResourceStore();
    ScriptedUiHost ui{clock};
    SimDeviceHolder holder{io};
    Ports ports{io, disks, images, ui, &ui, &holder};
    std::shared_ptr<SimBridge> bridge = io.AttachBridge(kFormPath, SimBridge::Enclosure());
    const std::vector<std::uint8_t> image = MakeTestImage();
    std::unique_ptr<TForm1> form;

    // Starts the form as the application does; it comes up on screen 3 with UPDATE offered.
    TForm1& Start() {
        form = CreateMainForm(ports);
        ui.SetForm(form.get());
        return *form;
    }
    SimDisk& Disk() { return *io.Find(kFormPath); }
    // Runs `action` during the n-th message pump from now.
    void AtPumpFromNow(int n, ScriptedUiHost::Action action) {
        ui.AtPump(ui.Pumps() + n, std::move(action));
    }
    // Clicks `handler` now; returns how many exchanges had been made before.
    std::size_t Click(Handler handler) {
        const std::size_t before = io.Exchanges().size();
        (form.get()->*handler)(form.get());
        return before;
    }
    // The exchange lines from `first` on.
    std::vector<std::string> LinesFrom(std::size_t first) const {
        const auto lines = io.ExchangeLines();
        return {lines.begin() + static_cast<long>(std::min(first, lines.size())), lines.end()};
    }
    bool UpdateOffered() const {
        return form->TntBtn_upd.visible && form->TntBtn_upd.enabled && form->btn_upd.visible &&
               form->btn_upd.enabled;
    }
    // The state every update command ends in: EXIT shown and enabled, UPDATE hidden and
    // disabled, UpdateBusy 0, screen 7 or 8.
    void ExpectEndState() const {
        const TForm1& f = *form;
        EXPECT_TRUE(f.TntBtn_exit.visible && f.TntBtn_exit.enabled);
        EXPECT_TRUE(f.btn_Exit.visible && f.btn_Exit.enabled);
        EXPECT_FALSE(f.TntBtn_upd.visible || f.TntBtn_upd.enabled);
        EXPECT_FALSE(f.btn_upd.visible || f.btn_upd.enabled);
        EXPECT_EQ(UpdateBusy, 0);
        EXPECT_TRUE(f.VisibleScreen() == kScreenUpdateSuccess ||
                    f.VisibleScreen() == kScreenUpdateFail);
    }
    // Success is shown only when the bridge holds the image and its NVRAM flag is set.
    void ExpectHonestOutcome(const SimBridge& target) const {
        if (form->VisibleScreen() == kScreenUpdateSuccess) {
            EXPECT_TRUE(target.HoldsImage(image));
            EXPECT_EQ(target.NvramFlag(), kNvramFlagClear);
            EXPECT_EQ(form->pnl_Descript_4.caption, "Successfully updated.");
        } else {
            EXPECT_EQ(form->pnl_Descript_4.caption, "Update Fail!");
        }
    }
};
