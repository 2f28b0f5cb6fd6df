// The update and exit commands. UPDATE writes the embedded firmware to the selected bridge,
// verifies it and sets its NVRAM flag, showing progress and outcome on the status screens;
// EXIT closes the window. Each command has the visible button and its off-screen twin.
#include <cstring>

#include "device/IDEAccess.h"
#include "ui/RefreshInProgress.h"
#include "ui/TwinButtons.h"
#include "ui/fwupdate_main.h"
#include "update/BridgeFamily.h"
#include "update/BridgeUpdate.h"

namespace {

// Set while an update command runs. A refresh inside the update may show UPDATE again;
// a click on it then does nothing instead of starting a second, nested update.
bool updateRunning = false;

class UpdateRunningScope {
public:
    UpdateRunningScope() { updateRunning = true; }
    ~UpdateRunningScope() { updateRunning = false; }
    UpdateRunningScope(const UpdateRunningScope&) = delete;
    UpdateRunningScope& operator=(const UpdateRunningScope&) = delete;
};

void ShowOutcomeButtons(TForm1& form) {
    UpdateButtons(form).Show(false);
    ExitButtons(form).Show(true);
}

// Shows the outcome's buttons and makes sure its screen is the one visible. The outcome
// screen's own pump may have run a refresh that showed another screen and hid EXIT; both are
// put back without another pump, so the command always ends on its outcome.
void KeepOutcome(TForm1& form, std::uint32_t outcomeScreen) {
    for (std::uint32_t screen = 0; screen < kScreenCount; ++screen) {
        form.Group(screen).visible = screen == outcomeScreen;
    }
    ShowOutcomeButtons(form);
}

void RunUpdateCommand(TForm1& form) {
    if (updateRunning || RefreshInProgress::Running()) {
        return;
    }
    const UpdateRunningScope running;
    UiHost& ui = form.ports().ui;

    ui.DebugOutput("btn_upd Press\n");
    ExitButtons(form).Enable(false);
    UpdateBusy = 1;
    UpdateButtons(form).Enable(false);

    // The device of the update, taken once: a refresh inside the update may rewrite the
    // table and CurrentChip, but every later step works on these copies. Only the target
    // chip is updated: for another the NVRAM flag would be skipped and the update would
    // claim a success it did not have (a refresh nested in the version check's error box
    // can leave UPDATE offered while CurrentChip holds another device's chip).
    char path[kInterfacePathSize] = {};
    const int selected = form.cbb_DeviceList.itemIndex;
    const bool haveDevice = selected >= 0 && static_cast<std::size_t>(selected) < kDeviceTableRows;
    if (haveDevice) {
        std::memcpy(path, form.DeviceTable[selected].InterfacePath, kInterfacePathSize - 1);
    }
    const std::uint8_t chip = form.CurrentChip;

    form.ShowScreen(kScreenUpdating);
    form.pnl_Descript_1.caption.clear();
    form.pnl_Descript_2.caption = "DO NOT disconnect the device during the FW update.";
    form.pnl_Descript_3.caption.clear();
    form.pnl_Descript_4.caption = "Updating....";
    form.pnl_Descript_5.caption.clear();
    ui.ProcessMessages();

    // No device of the update, or another chip than the one UPDATE was offered for: the
    // device was taken away under the command.
    UpdateFailure failure{UpdateFailureReason::DeviceGone};
    IDEAccess ide(form.ports().io);
    bool updated = false;
    if (haveDevice && FindBridgeFamily(chip) != nullptr) {
        updated = UpdateBridge(ide, form.ports().resources, ui, path, chip, failure, nullptr,
                               form.ports().holder) != 0;
    }

    if (updated) {
        form.ShowScreen(kScreenUpdateSuccess);
        form.pnl_Descript_2.caption = "Please power off/on your USB device";
        form.pnl_Descript_4.caption = "Successfully updated.";
        KeepOutcome(form, kScreenUpdateSuccess);
    } else {
        ui.DebugOutput(("Update failed: " + DescribeUpdateFailure(failure) + "\n").c_str());
        ShowOutcomeButtons(form);
        form.ShowScreen(kScreenUpdateFail);
        form.pnl_Descript_2.caption.clear();
        form.pnl_Descript_4.caption = "Update Fail!";
        KeepOutcome(form, kScreenUpdateFail);
    }
    // A refresh inside the update may have enabled UPDATE again; it stays hidden and off.
    UpdateButtons(form).Enable(false);
    ExitButtons(form).Enable(true);
    UpdateBusy = 0;
}

}  // namespace

bool TForm1::UpdateRunning() const {
    return updateRunning;
}

void TForm1::btn_updClick(void* /*sender*/) {
    RunUpdateCommand(*this);
}

void TForm1::TntBtn_updClick(void* /*sender*/) {
    RunUpdateCommand(*this);
}

void TForm1::btn_ExitClick(void* /*sender*/) {
    ports_.ui.CloseMainWindow();
}

void TForm1::TntBtn_exitClick(void* /*sender*/) {
    ports_.ui.CloseMainWindow();
}
