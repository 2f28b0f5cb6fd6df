// Real kernel device events for the tests: a loop device of the test's own, whose sysfs
// uevent file makes the kernel send an event for it, and an event loop run until a
// condition holds or a short wait ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

inline constexpr int kEventWaitMs = 2000;
inline constexpr int kPollMs = 5;
inline constexpr int kLosetupWaitMs = 10000;
inline constexpr off_t kBackingFileBytes = 1024 * 1024;

// A small temporary file attached to a free loop device; detached and removed at the end.
class LoopDevice {
public:
    static std::unique_ptr<LoopDevice> Attach() {
        auto loop = std::unique_ptr<LoopDevice>(new LoopDevice);
        char name[] = "/tmp/hotplug-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) {
            return nullptr;
        }
        loop->file_ = name;
        const bool sized = ftruncate(fd, kBackingFileBytes) == 0;
        close(fd);
        if (!sized) {
            return nullptr;
        }
        QProcess losetup;
        losetup.start("losetup", {"-f", "--show", QString::fromStdString(loop->file_)});
        if (!losetup.waitForFinished(kLosetupWaitMs) || losetup.exitCode() != 0) {
            return nullptr;
        }
        loop->node_ = losetup.readAllStandardOutput().trimmed().toStdString();
        if (loop->node_.rfind("/dev/", 0) != 0) {
            loop->node_.clear();
            return nullptr;
        }
        return loop;
    }

    ~LoopDevice() {
        if (!node_.empty()) {
            QProcess::execute("losetup", {"-d", QString::fromStdString(node_)});
        }
        if (!file_.empty()) {
            unlink(file_.c_str());
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    std::string Sysname() const { return node_.substr(node_.rfind('/') + 1); }

    // Asks the kernel to send a uevent with this action for the device.
    bool Raise(const char* action) const {
        const std::string path = "/sys/class/block/" + Sysname() + "/uevent";
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const std::string text(action);
        const bool written =
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return written;
    }

private:
    LoopDevice() = default;
    std::string file_;
    std::string node_;
};

// Runs the event loop until `done` holds or the wait ends; returns `done()`.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    if (done()) {
        return true;
    }
    poll.start(kPollMs);
    timeout.start(timeoutMs);
    loop.exec();
    return done();
}
