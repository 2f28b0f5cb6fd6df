// Stand-ins for the update and exit commands, built only while ui/UpdateCommands.cpp is not
// there yet: UPDATE does nothing, EXIT closes the window.
#include "ui/fwupdate_main.h"

void TForm1::btn_updClick(void* /*sender*/) {}
void TForm1::TntBtn_updClick(void* /*sender*/) {}
void TForm1::btn_ExitClick(void* /*sender*/) {
    ports_.ui.CloseMainWindow();
}
void TForm1::TntBtn_exitClick(void* /*sender*/) {
    ports_.ui.CloseMainWindow();
}
