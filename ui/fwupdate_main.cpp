// The main form: construction from the layout table, OnCreate, teardown, and the state
// accessors that views and tests read.
#include "ui/fwupdate_main.h"

#include "ui/TextConversion.h"
#include "update/FirmwareImages.h"

TForm1* Form1 = nullptr;
std::int32_t UpdateBusy = 0;
char16_t VersionText[kVersionTextSize] = {};

namespace {

void InitFromLayout(Control& control, const ControlLayout& layout) {
    control.layout = &layout;
    if (IsWide(layout.kind)) {
        control.wideCaption = layout.caption;
    } else {
        control.caption = NarrowAscii(layout.caption);
    }
    control.visible = layout.visible;
    control.enabled = true;
}

}  // namespace

TForm1::TForm1(const Ports& ports) : ports_(ports), caption_(kLayoutCaption) {
    // The process-wide instance is known before anything of the form runs, so that handlers
    // reached through the first refresh's message pumps find it.
    Form1 = this;
    if (ports_.view != nullptr) {
        ports_.view->Attach(this);
    }

    // Inherited construction: every control of the layout with its settings.
    controls_ = {&lab_string_version, &lab_String_MultipleAttach,
                 &lab_String_Warring, &cbb_DeviceList,
                 &btn_Refresh,        &pnl_Descript_2,
                 &pnl_Descript_1,     &btn_Exit,
                 &pnl_Descript_3,     &btn_upd,
                 &pnl_Descript_4,     &pnl_Descript_5,
                 &TntBtn_upd,         &TntBtn_exit};
    for (const ControlLayout& layout : kControlLayout) {
        InitFromLayout(ControlById(layout.id), layout);
    }
    for (std::size_t screen = 0; screen < kScreenCount; ++screen) {
        StatusGroup& group = groups_[screen];
        group.layout = &kScreenLayout[screen];
        for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
            group.rows[row] = group.layout->rows[row].caption;
        }
        group.visible = screen == kScreenInitial;
    }

    // Every status group covers the same area at the top left of the client area.
    for (StatusGroup& group : groups_) {
        group.top = 0;
        group.left = 0;
    }

    // Said before anything else, since every update fails while the image cannot be used.
    if (const UpdateFailure image = CheckFirmwareImage(ports_.resources);
        image.reason != UpdateFailureReason::None) {
        ports_.ui.DebugOutput(UnusableImageNotice(image).c_str());
    }

    btn_RefreshClick(&btn_Refresh);
}

TForm1::~TForm1() {
    // The registration ends whatever it returned; a null handle is refused harmlessly.
    ports_.ui.UnregisterUsbNotification(NotifyHandle);
    if (ports_.view != nullptr) {
        ports_.view->Attach(nullptr);
    }
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::FormCreate(void* /*sender*/) {
    RegisterUsbNotification();
    caption_ = kWindowCaption;
}

std::unique_ptr<TForm1> CreateMainForm(const Ports& ports) {
    auto form = std::make_unique<TForm1>(ports);
    form->FormCreate(form.get());
    return form;
}

Control& TForm1::ControlById(ControlId id) {
    return *controls_[static_cast<std::size_t>(id)];
}

const Control& TForm1::ControlById(ControlId id) const {
    return *controls_[static_cast<std::size_t>(id)];
}

StatusGroup& TForm1::Group(std::uint32_t screenId) {
    return groups_[screenId < kScreenCount ? screenId : kScreenInitial];
}

const StatusGroup& TForm1::Group(std::uint32_t screenId) const {
    return groups_[screenId < kScreenCount ? screenId : kScreenInitial];
}

std::uint32_t TForm1::VisibleScreen() const {
    for (std::uint32_t screen = 0; screen < kScreenCount; ++screen) {
        if (groups_[screen].visible) {
            return screen;
        }
    }
    return kScreenInitial;
}
