// The monitor against the real kernel: a loop device of the test's own, uevents raised by
// writing to its sysfs uevent file, and the device-change messages that come out. Skips
// where loop devices cannot be attached or kernel uevents do not reach the process.
#include "linux/hotplug/HotplugMonitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/fwupdate_main.h"

namespace {

constexpr int kEventWaitMs = 2000;
constexpr int kPollMs = 5;
constexpr int kLosetupWaitMs = 10000;
constexpr off_t kBackingFileBytes = 1024 * 1024;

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
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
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

// One received kernel event and the messages delivered for it.
struct Seen {
    Uevent event;
    std::vector<Message> delivered;
};

class HotplugMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        loop_ = LoopDevice::Attach();
        if (!loop_) {
            GTEST_SKIP() << "no loop device can be attached here (losetup not permitted)";
        }
        monitor_ = HotplugMonitor::Create([this](Message& m) {
            if (!seen_.empty()) {
                seen_.back().delivered.push_back(m);
            }
        });
        ASSERT_NE(monitor_, nullptr);
        monitor_->SetObserver([this](const Uevent& event, const DeviceEvents&) {
            seen_.push_back({event, {}});
        });
    }

    // Raises `action` on the loop device and waits for the monitor to receive it; returns
    // the record of it, or null when it did not arrive in time.
    const Seen* RaiseAndWait(const char* action) {
        const std::size_t from = seen_.size();
        if (!loop_->Raise(action)) {
            return nullptr;
        }
        const Seen* found = nullptr;
        RunUntil(
            [&] {
                for (std::size_t i = from; i < seen_.size() && found == nullptr; ++i) {
                    if (seen_[i].event.sysname == loop_->Sysname() &&
                        seen_[i].event.action == action) {
                        found = &seen_[i];
                    }
                }
                return found != nullptr;
            },
            kEventWaitMs);
        // Messages for the event are delivered right after it is seen, in the same turn.
        return found;
    }

    static std::vector<std::uintptr_t> Codes(const Seen& seen) {
        std::vector<std::uintptr_t> codes;
        for (const Message& m : seen.delivered) {
            EXPECT_EQ(m.Msg, kWmDeviceChange);
            EXPECT_EQ(m.LParam, 0);
            codes.push_back(m.WParam);
        }
        return codes;
    }

    int argc_ = 1;
    char name_[16] = "hotplug_tests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    std::unique_ptr<LoopDevice> loop_;
    std::unique_ptr<HotplugMonitor> monitor_;
    std::vector<Seen> seen_;
};

TEST_F(HotplugMonitorTest, DeliversNodesChangedForAnAddedOrRemovedDiskAndNothingForAChange) {
    const Seen* added = RaiseAndWait("add");
    if (added == nullptr) {
        GTEST_SKIP() << "kernel uevents do not reach this process";
    }
    EXPECT_EQ(added->event.subsystem, "block");
    EXPECT_EQ(added->event.devtype, "disk");
    EXPECT_EQ(Codes(*added), std::vector<std::uintptr_t>{kDbtDevNodesChanged});

    const Seen* removed = RaiseAndWait("remove");
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(Codes(*removed), std::vector<std::uintptr_t>{kDbtDevNodesChanged});

    const Seen* changed = RaiseAndWait("change");
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->delivered.empty());

    // Leaves the device announced again, so that a udev daemon recreates its node.
    const Seen* restored = RaiseAndWait("add");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(Codes(*restored), std::vector<std::uintptr_t>{kDbtDevNodesChanged});
}

}  // namespace
