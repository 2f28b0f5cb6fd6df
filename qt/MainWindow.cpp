/*
 * Builds the window's widgets once from the layout tables, then copies the form's state into them
 * with Sync. Clicks and window messages enter through RunHandler, which calls the form, has
 * escaping exceptions shown, and syncs afterwards. Sync finds the widgets in arrays filled during
 * construction and indexed by control id, screen and row. A handler may pump events and so
 * re-enter RunHandler; closeEvent reads its depth counter to put off a close until the outermost
 * call has returned.
 */
#include "qt/MainWindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <exception>

#include "qt/ClassicLook.h"
#include "qt/ClassicWidgets.h"
#include "qt/QtUiHost.h"

namespace {

// CustomizeWindowHint switches off the default title-bar set, so only the hints listed here apply;
// there is no maximize button, in keeping with the fixed size.
constexpr Qt::WindowFlags kWindowFlags = Qt::Window | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// The click handler of each button of the layout.
using Handler = void (TForm1::*)(void*);
Handler ClickHandler(ControlId id) {
    switch (id) {
        case ControlId::btn_Refresh:
            return &TForm1::btn_RefreshClick;
        case ControlId::btn_Exit:
            return &TForm1::btn_ExitClick;
        case ControlId::btn_upd:
            return &TForm1::btn_updClick;
        case ControlId::TntBtn_upd:
            return &TForm1::TntBtn_updClick;
        case ControlId::TntBtn_exit:
            return &TForm1::TntBtn_exitClick;
        // The connection made in CreateControl calls through this pointer without testing it, so
        // each button of the layout needs a case above.
        default:
            return nullptr;
    }
}

QString Text(const Control& control) {
    return IsWide(control.layout->kind)
               ? QString::fromStdU16String(control.wideCaption)
               : QString::fromLatin1(control.caption.data(),
                                     static_cast<qsizetype>(control.caption.size()));
}

}  // namespace

MainWindow::MainWindow() : QWidget(nullptr, kWindowFlags) {
    setFixedSize(kClientWidth, kClientHeight);
    setFont(FormFont(kFormFontPx));
    setWindowTitle(QString::fromStdU16String(kLayoutCaption));
    // Creation order is the tab order; the status groups come after pnl_Descript_5.
    for (const ControlLayout& layout : kControlLayout) {
        // The layout must hold this id exactly once: without it the group and row pointers stay
        // null, and Sync dereferences them.
        if (layout.id == ControlId::TntBtn_upd) {
            CreateGroups();
        }
        CreateControl(layout);
    }
}

void MainWindow::CreateControl(const ControlLayout& layout) {
    // Each control kind needs a case in the switch, as the widget is used unchecked after it.
    // Captions are not set here; the first Sync with a form attached brings them.
    QWidget* widget = nullptr;
    switch (layout.kind) {
        case ControlKind::WideLabel:
        case ControlKind::Panel: {
            auto* label = new QLabel(this);
            label->setAlignment(layout.kind == ControlKind::Panel ? Qt::AlignCenter
                                                                  : Qt::AlignLeft);
            widget = label;
            break;
        }
        case ControlKind::ComboBox:
            widget = new QComboBox(this);
            break;
        case ControlKind::Button:
        case ControlKind::WideButton: {
            QPushButton* button =
                layout.fontPx != 0 ? new ClassicButton(layout.fontPx, this) : new QPushButton(this);
            const Handler handler = ClickHandler(layout.id);
            QObject::connect(button, &QPushButton::clicked, this, [this, handler, id = layout.id] {
                RunHandler([handler, id](TForm1& form) { (form.*handler)(&form.ControlById(id)); });
            });
            widget = button;
            break;
        }
    }
    widget->setObjectName(QString::fromLatin1(layout.name));
    widget->setGeometry(layout.left, layout.top, layout.width, layout.height);
    if (layout.fontPx != 0) {
        widget->setFont(FormFont(layout.fontPx));
    }
    widget->setVisible(layout.visible);
    controls_[static_cast<std::size_t>(layout.id)] = widget;
}

void MainWindow::CreateGroups() {
    // Turns screen-to-position into position-to-screen: if screen 2 has creationOrder 0,
    // byCreation[0] becomes 2 and its group is made first. The orders must be a permutation of 0
    // to kScreenCount - 1, so that each screen gets its group.
    std::array<std::uint32_t, kScreenCount> byCreation{};
    for (std::uint32_t screen = 0; screen < kScreenCount; ++screen) {
        byCreation[kScreenLayout[screen].creationOrder] = screen;
    }
    for (const std::uint32_t screen : byCreation) {
        const ScreenLayout& layout = kScreenLayout[screen];
        auto* group = new QWidget(this);
        group->setObjectName(QString::fromLatin1(layout.groupName));
        group->setGeometry(0, 0, kGroupWidth, kGroupHeight);
        for (std::size_t r = 0; r < kRowsPerScreen; ++r) {
            auto* row = new RowPanel(kRowFontPx, group);
            row->setObjectName(QString::fromLatin1(layout.rows[r].name));
            row->setGeometry(kRowLeft, kRowTops[r], kRowWidth, kRowHeight);
            row->setText(QString::fromStdU16String(layout.rows[r].caption));
            rows_[screen][r] = row;
        }
        group->setVisible(screen == kScreenInitial);
        groups_[screen] = group;
    }
}

void MainWindow::Sync() {
    const TForm1* form = form_;
    if (form == nullptr) {
        return;
    }
    // Taken before any widget changes, because disabling or hiding one can make Qt move the focus;
    // the QPointer turns null should the widget be deleted meanwhile.
    const QPointer<QWidget> focused = focusWidget();
    for (const ControlLayout& layout : kControlLayout) {
        SyncControl(form->ControlById(layout.id), ControlWidget(layout.id));
    }
    SyncItems(form->cbb_DeviceList,
              static_cast<QComboBox*>(ControlWidget(ControlId::cbb_DeviceList)));
    for (std::uint32_t screen = 0; screen < kScreenCount; ++screen) {
        const StatusGroup& group = form->Group(screen);
        for (std::size_t r = 0; r < kRowsPerScreen; ++r) {
            rows_[screen][r]->setText(QString::fromStdU16String(group.rows[r]));
        }
        groups_[screen]->move(group.left, group.top);
        groups_[screen]->setVisible(group.visible);
    }
    setWindowTitle(QString::fromStdU16String(form->Caption()));
    // These two come last because they need the finished state: the focus search tests enabled and
    // visible, and the announcement reads the new row texts.
    MoveFocusOnFrom(focused);
    AnnounceScreenChange();
}

namespace {

// isVisibleTo tells whether the widget would show if the window did, so the test also works in the
// Sync that runs before show().
bool TakesTabFocus(const QWidget& widget, const QWidget& window) {
    return (widget.focusPolicy() & Qt::TabFocus) != 0 && widget.isEnabled() &&
           widget.isVisibleTo(&window);
}

}  // namespace

void MainWindow::MoveFocusOnFrom(QWidget* focused) {
    // Qt moves the focus itself while the widgets change one by one, so it may have settled
    // on a stop that was still enabled halfway through; start again from the widget it left.
    if (focused == nullptr || TakesTabFocus(*focused, *this)) {
        return;
    }
    // The focus chain is a ring, so reaching `focused` again means no stop is left. With stops A,
    // B, C and the focus on A, a sync that disables A and B lands on C.
    for (QWidget* next = focused->nextInFocusChain(); next != focused;
         next = next->nextInFocusChain()) {
        if (next != this && isAncestorOf(next) && TakesTabFocus(*next, *this)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // No stop is left: the window itself keeps the keyboard, and Tab finds the next one.
    if (QWidget* current = focusWidget(); current != nullptr && current != this) {
        current->clearFocus();
    }
}

void MainWindow::AnnounceScreenChange() {
    for (std::uint32_t screen = 0; screen < kScreenCount; ++screen) {
        if (!groups_[screen]->isVisibleTo(this)) {
            continue;
        }
        // announcedScreen_ starts at kScreenCount, which matches no screen, so the first group
        // shown is announced too. Later text changes on the same screen are not announced.
        if (screen != announcedScreen_) {
            announcedScreen_ = screen;
            for (RowPanel* row : rows_[screen]) {
                if (!row->text().isEmpty()) {
                    row->announce();
                }
            }
        }
        return;
    }
}

void MainWindow::SyncControl(const Control& control, QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(Text(control));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(Text(control));
    }
    widget->setEnabled(control.enabled);
    widget->setVisible(control.visible);
}

void MainWindow::SyncItems(const ComboBox& combo, QComboBox* widget) {
    QStringList items;
    for (const std::string& item : combo.items) {
        items.append(QString::fromLatin1(item.data(), static_cast<qsizetype>(item.size())));
    }
    QStringList shown;
    for (int i = 0; i < widget->count(); ++i) {
        shown.append(widget->itemText(i));
    }
    // An unchanged list is not rebuilt. clear() drops the selection, so the index is set after
    // this step in either case.
    if (shown != items) {
        widget->clear();
        widget->addItems(items);
    }
    widget->setCurrentIndex(combo.itemIndex);
}

void MainWindow::ShowCentred() {
    Sync();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The available area leaves out desktop panels. For a 1920-pixel-wide area at 0 and a
        // 400-pixel-wide window, the centres are 959 and 199, which puts the left edge at 760.
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - rect().center());
    }
    show();
}

void MainWindow::RunHandler(const std::function<void(TForm1&)>& call) {
    if (form_ == nullptr) {
        return;
    }
    TForm1& form = *form_;
    // Depth is 1 in a plain click and 2 when a timer message arrives while that click's handler
    // pumps events. A close asked for at depth 2 stays pending as the inner call returns to 1, and
    // is carried out when the outer one reaches 0. The decrement is also reached after a handler
    // throws, since CallShowingExceptions reports the exception instead of passing it on.
    ++handlerDepth_;
    CallShowingExceptions([&] { call(form); });
    --handlerDepth_;
    Sync();
    if (handlerDepth_ == 0 && closePending_) {
        closePending_ = false;
        close();
    }
}

// The message is a copy, so changes the form makes to its fields do not reach the sender.
void MainWindow::Deliver(Message message) {
    RunHandler([&message](TForm1& form) { form.Dispatch(message); });
}

void MainWindow::RequestClose() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (handlerDepth_ > 0) {
        // A handler is still running (an update pumping messages, the exit command itself):
        // the window closes once it has returned.
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}
