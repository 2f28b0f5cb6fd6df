/*
 * Carries out the form's user-interface requests with Qt and sends timer ticks and device changes
 * back to the form through the view's Deliver. Pumping events and showing a message box both sync
 * the view first, then run an event loop in which further handlers may start before the call
 * returns. The host holds the view by reference and its callbacks capture the host, so the view
 * must outlive the host.
 */
#include "qt/QtUiHost.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "qt/MainWindow.h"
#include "ui/fwupdate_main.h"

namespace {

constexpr std::uint32_t kIconMask = 0xF0;
constexpr std::uint32_t kIconQuestion = 0x20;
constexpr std::uint32_t kIconInformation = 0x40;

// Only bits 4 to 7 choose the icon: a style of 0x24 masks to 0x20 and gives the question icon,
// whatever the low bits say.
QMessageBox::Icon IconOf(std::uint32_t style) {
    switch (style & kIconMask) {
        case MessageBoxStyle::kIconError:
            return QMessageBox::Critical;
        case kIconQuestion:
            return QMessageBox::Question;
        case MessageBoxStyle::kIconWarning:
            return QMessageBox::Warning;
        case kIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& text, const QString& caption,
                                            std::uint32_t style) {
    auto box =
        std::make_unique<QMessageBox>(IconOf(style), caption, text, QMessageBox::Ok, nullptr);
    // With no parent to block, application modality is what keeps input from the main window while
    // the box is up.
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_QuitOnClose, false);  // closing a box never ends the program
    return box;
}

namespace {

// exec() runs a nested event loop, so ticks and device messages still reach the form before this
// returns. The result is 1 however the box was closed.
int RunBox(const QString& text, const QString& caption, std::uint32_t style) {
    MakeMessageBox(text, caption, style)->exec();
    return 1;  // OK, the only button
}

}  // namespace

void ShowExceptionBox(const QString& message) {
    RunBox(message, QCoreApplication::applicationName(), MessageBoxStyle::kIconError);
}

bool CallShowingExceptions(const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& error) {
        ShowExceptionBox(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowExceptionBox(QString());
    }
    return false;
}

void QtUiHost::ProcessMessages() {
    // Syncing first lets the paints handled below show the form's current state, even in the
    // middle of a long handler.
    view_.Sync();
    QCoreApplication::processEvents();
}

int QtUiHost::ShowBox(const QString& text, const QString& caption, std::uint32_t style) {
    view_.Sync();
    return RunBox(text, caption, style);
}

int QtUiHost::ShowMessageA(const char* text, const char* caption, std::uint32_t style) {
    return ShowBox(QString::fromLatin1(text), QString::fromLatin1(caption), style);
}

int QtUiHost::ShowMessageW(const char16_t* text, const char16_t* caption, std::uint32_t style) {
    return ShowBox(QString::fromUtf16(text), QString::fromUtf16(caption), style);
}

void QtUiHost::DebugOutput(const char* text) {
    std::string line = text != nullptr ? text : "";
    if (line.empty() || line.back() != '\n') {
        line.push_back('\n');
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

bool QtUiHost::StartTimer(std::uint32_t id, std::uint32_t milliseconds) {
    // One timer is kept per id and connected once; starting a running id again only restarts it
    // with the new interval, without doubling its ticks.
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, id, t = timer.get()] {
            // Re-arming comes before delivery so that a StopTimer call made by the tick's own
            // handler lasts; the other way round, this start would undo it.
            t->start();  // a window timer keeps ticking until it is stopped
            view_.Deliver(Message{kWmTimer, id, 0, 0});
        });
    }
    timer->start(static_cast<int>(milliseconds));
    return true;
}

void QtUiHost::StopTimer(std::uint32_t id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        // Stopped but kept in the map: the call may come from this timer's own timeout, where
        // destroying it would pull the QTimer away while it is still emitting.
        it->second->stop();
    }
}

bool QtUiHost::TimerRunning(std::uint32_t id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

NotificationHandle QtUiHost::RegisterUsbNotification() {
    // USB devices and disks coming and going reach the form as device-change messages; null
    // when the source cannot deliver them, and the window keeps what its last refresh found.
    registration_ = devices_ != nullptr
                        ? devices_->Register([this](Message& message) { view_.Deliver(message); })
                        : nullptr;
    // The handle only identifies the registration; ownership stays in registration_, and a null or
    // outdated handle releases nothing.
    return registration_.get();
}

void QtUiHost::UnregisterUsbNotification(NotificationHandle handle) {
    if (handle != nullptr && handle == registration_.get()) {
        registration_.reset();
    }
}

// Called from within a handler, this returns with the window still open, as closeEvent defers the
// close.
void QtUiHost::CloseMainWindow() {
    view_.RequestClose();
}
