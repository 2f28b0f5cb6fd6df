// The nine status screens: exactly one group is visible at a time.
#include "ui/TextConversion.h"
#include "ui/fwupdate_main.h"

namespace {

bool IsVersionScreen(std::uint32_t screenId) {
    return screenId == kScreenUpdateRequired || screenId == kScreenNotSupported ||
           screenId == kScreenUpToDate;
}

}  // namespace

void TForm1::ShowScreen(std::uint32_t screenId) {
    for (StatusGroup& group : groups_) {
        group.visible = false;
    }
    const std::uint32_t shown = screenId < kScreenCount ? screenId : kScreenInitial;
    StatusGroup& group = groups_[shown];
    if (IsVersionScreen(shown)) {
        group.rows[kVersionRow] = TerminatedView(VersionText, kVersionTextSize);
    }
    group.visible = true;
    // Lets the new screen be painted; handlers may run here and show another screen.
    ports_.ui.ProcessMessages();
}
