// Each command of the window has two buttons: the one on the screen and its off-screen twin
// (btn_upd and TntBtn_upd, btn_Exit and TntBtn_exit). Whatever the window does to one of them
// it does to both, through these.
#pragma once

#include "ui/fwupdate_main.h"

class TwinButtons {
public:
    TwinButtons(Control& onScreen, Control& offScreen)
        : onScreen_(onScreen), offScreen_(offScreen) {}

    void Show(bool visible) {
        onScreen_.visible = visible;
        offScreen_.visible = visible;
    }
    void Enable(bool enabled) {
        onScreen_.enabled = enabled;
        offScreen_.enabled = enabled;
    }

private:
    Control& onScreen_;
    Control& offScreen_;
};

inline TwinButtons UpdateButtons(TForm1& form) {
    return {form.btn_upd, form.TntBtn_upd};
}
inline TwinButtons ExitButtons(TForm1& form) {
    return {form.btn_Exit, form.TntBtn_exit};
}
