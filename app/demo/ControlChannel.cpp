/*
 * Standard input is split into lines that go into a queue, and the queue is worked off one command
 * at a time on the event loop that also runs the windows. A command either finishes at once or
 * installs a condition in waitFor_, which holds the queue until a timer finds the condition
 * steadily true and starts the queue again. Finished commands are answered with an "ok" line on
 * standard output, except quit. The first failure drops the wait and the queue and ends the event
 * loop with status 1.
 */
#include "app/demo/ControlChannel.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>

#include "qt/ClassicWidgets.h"
#include "qt/MainWindow.h"
#include "ui/fwupdate_main.h"

namespace {

constexpr int kPollMs = 50;
constexpr qint64 kWaitTimeoutMs = 30000;
constexpr int kReadChunk = 4096;

// Searches all top-level widgets and takes the first match, so object names must differ across the
// windows.
QAbstractButton* FindButton(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* button = top->findChild<QAbstractButton*>(name)) {
            return button;
        }
    }
    return nullptr;
}

QMessageBox* OpenBox() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

bool Save(QWidget& widget, const QString& file) {
    return widget.grab().save(file, "PNG");
}

// Flushed each time, since standard output to a pipe is buffered in blocks and a reading script
// would see the answers late.
void Say(const QString& text) {
    (void)std::printf("%s\n", text.toLocal8Bit().constData());
    (void)std::fflush(stdout);
}

}  // namespace

ControlChannel::ControlChannel(MainWindow& window, QWidget& devices)
    : window_(window), devices_(devices) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
}

ControlChannel::~ControlChannel() = default;

void ControlChannel::Start() {
    if (isatty(STDIN_FILENO) != 0) {
        return;
    }
    input_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(input_.get(), &QSocketNotifier::activated, this, [this] { ReadInput(); });
}

void ControlChannel::ReadInput() {
    char chunk[kReadChunk];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
        // An ended input stays readable, so an enabled notifier would fire without pause. Commands
        // already queued and a running wait carry on.
        input_->setEnabled(false);  // end of input: the demo goes on for whoever watches it
        return;
    }
    // Bytes are kept until their newline arrives and decoded as a whole line, so a command or a
    // multi-byte character cut by the end of a chunk is put together again.
    pending_.append(chunk, static_cast<qsizetype>(got));
    qsizetype end = 0;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        if (!line.isEmpty() && !line.startsWith('#')) {
            queue_.append(line);
        }
    }
    RunQueued();
}

void ControlChannel::RunQueued() {
    // Commands can come in from inside a handler of the window that pumps messages (an update,
    // a message box): they run there, one at a time, as a user's input would.
    if (running_) {
        return;
    }
    running_ = true;
    // A wait command leaves waitFor_ set, which ends the loop with the later commands still
    // queued; Poll calls back in here once the wait is met.
    while (!waitFor_ && !queue_.isEmpty()) {
        const QString line = queue_.takeFirst();
        if (!Run(line)) {
            break;
        }
    }
    running_ = false;
}

bool ControlChannel::Run(const QString& line) {
    const QString command = line.section(' ', 0, 0);
    const QString rest = line.section(' ', 1).trimmed();
    if (command == "click") {
        // The click itself comes after this command's answer, and commands already queued run
        // before it, so a script needs a wait before it checks what the click did.
        QAbstractButton* button = FindButton(rest);
        if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
            Fail("no visible, enabled button " + rest);
            return false;
        }
        // Clicked from the event loop, as a real click is, so that a long handler does not
        // hold up the commands that watch it.
        QTimer::singleShot(0, button, [button] { button->click(); });
    } else if (command == "wait") {
        bool ok = false;
        // For "wait 3 Update done", rest is "3 Update done", which gives screen 3 and the text
        // "Update done"; "wait 3" leaves the text empty and the rows are not looked at.
        const std::uint32_t screen = rest.section(' ', 0, 0).toUInt(&ok);
        const QString text = rest.section(' ', 1).trimmed();
        if (!ok) {
            Fail("wait needs a ScreenId");
            return false;
        }
        waitFor_ = [this, screen, text] {
            return window_.Form() != nullptr && window_.Form()->VisibleScreen() == screen &&
                   (text.isEmpty() || ShowsRow(screen, text));
        };
    } else if (command == "wait-box") {
        waitFor_ = [rest] { return OpenBox() != nullptr && OpenBox()->windowTitle() == rest; };
    } else if (command == "row") {
        bool ok = false;
        const int row = rest.section(' ', 0, 0).toInt(&ok);
        const QString text = rest.section(' ', 1).trimmed();
        // Rows count from 1 in a script and from 0 in the window, so row 5 is read at index 4.
        // Unlike wait, this checks once, at the moment it runs.
        if (!ok || row < 1 || row > static_cast<int>(kRowsPerScreen) || window_.Form() == nullptr) {
            Fail("row needs a row number from 1 to 5");
            return false;
        }
        const QString shown =
            window_.Row(window_.Form()->VisibleScreen(), static_cast<std::size_t>(row - 1))->text();
        if (shown != text) {
            Fail(QStringLiteral("row %1 reads \"%2\"").arg(row).arg(shown));
            return false;
        }
    } else if (command == "ok-box") {
        QMessageBox* box = OpenBox();
        if (box == nullptr) {
            Fail("no message box is open");
            return false;
        }
        Say("box \"" + box->windowTitle() + "\": " + box->text());
        box->button(QMessageBox::Ok)->click();
    } else if (command == "shot" || command == "shot-devices" || command == "shot-box") {
        QWidget* widget = command == "shot"           ? static_cast<QWidget*>(&window_)
                          : command == "shot-devices" ? &devices_
                                                      : OpenBox();
        if (widget == nullptr || !Save(*widget, rest)) {
            Fail("cannot save " + rest);
            return false;
        }
    } else if (command == "quit") {
        QCoreApplication::exit(0);
        return false;
    } else {
        Fail("unknown command: " + line);
        return false;
    }
    if (waitFor_) {
        waitLine_ = line;
        // Starts false so that a snapshot left from an earlier wait cannot count: even a condition
        // true from the start needs two polls, about 100 ms.
        lastMet_ = false;
        waitDeadline_ = QDateTime::currentMSecsSinceEpoch() + kWaitTimeoutMs;
        poll_.start();
    } else {
        Say("ok " + line);
    }
    return true;
}

void ControlChannel::Poll() {
    if (!waitFor_) {
        poll_.stop();
        return;
    }
    // A state counts once it holds, unchanged, at two polls in a row: a screen that a handler
    // shows and at once changes again (its buttons, its texts) does not.
    const bool met = waitFor_();
    const QString snapshot = Snapshot();
    const bool steady = met && lastMet_ && snapshot == lastSnapshot_;
    lastMet_ = met;
    lastSnapshot_ = snapshot;
    if (steady) {
        // Cleared and stopped before the queue goes on, because the next command may be a wait
        // that sets waitFor_ and starts the timer again.
        waitFor_ = nullptr;
        poll_.stop();
        Say("ok " + waitLine_);
        RunQueued();
    } else if (QDateTime::currentMSecsSinceEpoch() > waitDeadline_) {
        Fail("timed out: " + waitLine_ + " (the window shows screen " +
             QString::number(window_.Form() != nullptr ? window_.Form()->VisibleScreen() : 0) +
             ")");
    }
}

QString ControlChannel::Snapshot() const {
    if (window_.Form() == nullptr) {
        return {};
    }
    const TForm1& form = *window_.Form();
    QString state = QString::number(form.VisibleScreen());
    for (const Control* button : {&form.TntBtn_upd, &form.TntBtn_exit}) {
        state += QStringLiteral(" %1%2").arg(button->visible).arg(button->enabled);
    }
    // The bars keep rows apart: a text moving from the first row to the second turns "|A|" into
    // "||A", so the snapshot differs.
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        state += '|' + window_.Row(form.VisibleScreen(), row)->text();
    }
    if (QMessageBox* box = OpenBox()) {
        state += " box " + box->windowTitle();
    }
    return state;
}

bool ControlChannel::ShowsRow(std::uint32_t screen, const QString& text) const {
    if (!window_.GroupWidget(screen)->isVisible()) {
        return false;
    }
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        if (window_.Row(screen, row)->text() == text) {
            return true;
        }
    }
    return false;
}

void ControlChannel::Fail(const QString& why) {
    (void)std::fprintf(stderr, "demo: %s\n", why.toLocal8Bit().constData());
    (void)std::fflush(stderr);
    // exit() only asks the event loop to end and then returns, so the wait and the queue are
    // emptied to keep further commands from running meanwhile.
    waitFor_ = nullptr;
    poll_.stop();
    queue_.clear();
    QCoreApplication::exit(1);
}
