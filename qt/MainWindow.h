// The main window on Linux: real Qt widgets built from the layout table that mirror the
// state of the form it is attached to whenever messages are pumped. Clicks and
// window messages go to the form's handlers.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "resources/WindowLayout.h"
#include "ui/fwupdate_main.h"

class QComboBox;
class RowPanel;

class MainWindow : public QWidget, public FormView {
public:
    MainWindow();

    // From now on the window mirrors `form` and sends its events there (null: no form).
    void Attach(TForm1* form) override { form_ = form; }
    TForm1* Form() const { return form_; }

    // Mirrors the form's controls, status groups and caption into the widgets.
    void Sync();

    // Shows the window centred on the desktop.
    void ShowCentred();

    // Runs `call` on the form as the message loop runs a handler: an exception that escapes is
    // shown and the loop goes on; a close requested meanwhile takes effect once the outermost
    // handler has returned; the widgets are synced afterwards.
    void RunHandler(const std::function<void(TForm1&)>& call);

    // Delivers a window message to TForm1::Dispatch.
    void Deliver(Message message);

    // Closes the window (the exit command, the title-bar close box).
    void RequestClose();

    QWidget* ControlWidget(ControlId id) const { return controls_[static_cast<std::size_t>(id)]; }
    QWidget* GroupWidget(std::uint32_t screen) const { return groups_[screen]; }
    RowPanel* Row(std::uint32_t screen, std::size_t row) const { return rows_[screen][row]; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControl(const ControlLayout& layout);
    void CreateGroups();
    void SyncControl(const Control& control, QWidget* widget);
    static void SyncItems(const ComboBox& combo, QComboBox* widget);
    // When the widget that had the focus can no longer take it, the focus goes to the next
    // enabled tab stop after it, in tab order, as it stands after the sync.
    void MoveFocusOnFrom(QWidget* focused);
    // Tells assistive technology what the screen says once another one is shown.
    void AnnounceScreenChange();

    std::array<QWidget*, kControlCount> controls_{};
    std::array<QWidget*, kScreenCount> groups_{};
    std::array<std::array<RowPanel*, kRowsPerScreen>, kScreenCount> rows_{};
    std::uint32_t announcedScreen_ = kScreenCount;  // none yet
    TForm1* form_ = nullptr;
    int handlerDepth_ = 0;
    bool closePending_ = false;
};
