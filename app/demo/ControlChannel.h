// Scripted control of the demo from standard input (when it is not a terminal), one command
// a line, run in order; scripts/demo-screenshots.sh drives the demo with it. The program ends
// with status 1 as soon as a command fails.
//
//   click NAME            clicks the visible, enabled button of that object name (the main
//                         window's TntBtn_upd / TntBtn_exit, or a button of the device window)
//   wait SCREEN [TEXT]    waits until the window steadily shows that ScreenId and, if given,
//                         a row with exactly TEXT
//   row N TEXT            row N (1 to 5) of the visible screen reads TEXT
//   wait-box TITLE        waits until a message box with that title is open
//   ok-box                presses OK on the open message box
//   shot FILE             saves the main window as a PNG file
//   shot-devices FILE     saves the device window as a PNG file
//   shot-box FILE         saves the open message box as a PNG file
//   quit                  ends the program
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class MainWindow;
class QSocketNotifier;
class QWidget;

class ControlChannel : public QObject {
public:
    ControlChannel(MainWindow& window, QWidget& devices);
    ~ControlChannel() override;

    // Starts reading standard input unless it is a terminal.
    void Start();

private:
    void ReadInput();
    void RunQueued();
    bool Run(const QString& line);
    void Poll();
    void Fail(const QString& why);

    // The window's state as text, to tell a steady state from one in passing.
    QString Snapshot() const;
    bool ShowsRow(std::uint32_t screen, const QString& text) const;

    MainWindow& window_;
    QWidget& devices_;
    std::unique_ptr<QSocketNotifier> input_;
    QByteArray pending_;
    QStringList queue_;
    bool running_ = false;

    // The condition a wait command waits for; empty when none.
    std::function<bool()> waitFor_;
    QString waitLine_;
    QString lastSnapshot_;
    bool lastMet_ = false;
    QTimer poll_;
    qint64 waitDeadline_ = 0;
};
