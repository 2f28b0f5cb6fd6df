// The monitor against the real kernel: a loop device of the test's own, uevents raised by
// writing to its sysfs uevent file, and the device-change messages that come out. Skips
// where loop devices cannot be attached or kernel uevents do not reach the process.
#include "linux/hotplug/HotplugMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "KernelEvents.h"
#include "ui/fwupdate_main.h"

namespace {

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

// The monitor without an event loop, as the console program waits on it: its socket becomes
// readable for a raised event, and draining it hands the event over with what it stands for.
TEST(UeventMonitor, WaitsOnItsSocketAndDrainsARaisedEvent) {
    const std::unique_ptr<LoopDevice> loop = LoopDevice::Attach();
    if (!loop) {
        GTEST_SKIP() << "no loop device can be attached here (losetup not permitted)";
    }
    const std::unique_ptr<UeventMonitor> monitor = UeventMonitor::Create();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(loop->Raise("add"));

    std::vector<std::uintptr_t> codes;
    bool seen = false;
    for (int wait = 0; wait < kEventWaitMs / 100 && !seen; ++wait) {
        if (!monitor->WaitReadable(100)) {
            continue;
        }
        monitor->Drain([&](const Uevent& event, const DeviceEvents& events) {
            if (event.sysname == loop->Sysname() && event.action == "add") {
                seen = true;
                codes.assign(events.codes.begin(), events.codes.begin() + events.count);
            }
        });
    }
    if (!seen) {
        GTEST_SKIP() << "kernel uevents do not reach this process";
    }
    EXPECT_EQ(codes, std::vector<std::uintptr_t>{kDbtDevNodesChanged});
}

}  // namespace
