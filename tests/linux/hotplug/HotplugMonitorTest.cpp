// The monitor against the real kernel: a loop device of the test's own, uevents raised by
// writing to its sysfs uevent file, and the device-change messages that come out. Skips
// where loop devices cannot be attached, or where the kernel's uevents do not reach the
// process, as the test's own netlink socket sees; an event that reached that socket and not
// the monitor fails the test.
#include "linux/hotplug/HotplugMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <string>
#include <vector>

#include "KernelEvents.h"
#include "KernelUeventWitness.h"
#include "platform/WindowMessages.h"

namespace {

// One received kernel event and the messages delivered for it.
struct Seen {
    Uevent event;
    std::vector<Message> delivered;
};

// What came of an event raised on the loop device.
struct Raised {
    bool sent = false;             // the kernel's event reached the witness
    std::optional<Seen> received;  // the monitor's record of it
};

// One wait on the monitor's socket, where no event loop runs.
constexpr int kWaitSliceMs = 100;

constexpr const char* kMissedByTheMonitor = "the kernel sent the event; the monitor missed it";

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
        witness_ = KernelUeventWitness::Open();
        ASSERT_NE(witness_, nullptr);
        monitor_->SetObserver([this](const Uevent& event, const DeviceEvents&) {
            seen_.push_back({event, {}});
        });
    }

    // Raises `action` on the loop device and waits until both the witness and the monitor
    // have received the kernel's event, or the wait ends.
    Raised RaiseAndWait(const char* action) {
        Raised raised;
        const std::size_t from = seen_.size();
        witness_->Forget();
        EXPECT_TRUE(loop_->Raise(action)) << action;
        RunUntil(
            [&] {
                raised.sent = raised.sent || witness_->Saw(action, loop_->Sysname());
                for (std::size_t i = from; i < seen_.size() && !raised.received; ++i) {
                    if (seen_[i].event.sysname == loop_->Sysname() &&
                        seen_[i].event.action == action) {
                        // Its messages are delivered right after it is seen, in the same turn.
                        raised.received = seen_[i];
                    }
                }
                return raised.sent && raised.received;
            },
            kEventWaitMs);
        return raised;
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
    std::unique_ptr<KernelUeventWitness> witness_;
    std::vector<Seen> seen_;
};

TEST_F(HotplugMonitorTest, DeliversNodesChangedForAnAddedOrRemovedDiskAndNothingForAChange) {
    const Raised added = RaiseAndWait("add");
    if (!added.sent) {
        GTEST_SKIP() << kNoKernelUevents;
    }
    ASSERT_TRUE(added.received) << kMissedByTheMonitor;
    EXPECT_EQ(added.received->event.subsystem, "block");
    EXPECT_EQ(added.received->event.devtype, "disk");
    EXPECT_EQ(Codes(*added.received), std::vector<std::uintptr_t>{kDbtDevNodesChanged});

    const Raised removed = RaiseAndWait("remove");
    ASSERT_TRUE(removed.received) << kMissedByTheMonitor;
    EXPECT_EQ(Codes(*removed.received), std::vector<std::uintptr_t>{kDbtDevNodesChanged});

    const Raised changed = RaiseAndWait("change");
    ASSERT_TRUE(changed.received) << kMissedByTheMonitor;
    EXPECT_TRUE(changed.received->delivered.empty());

    // Leaves the device announced again, so that a udev daemon recreates its node.
    const Raised restored = RaiseAndWait("add");
    ASSERT_TRUE(restored.received) << kMissedByTheMonitor;
    EXPECT_EQ(Codes(*restored.received), std::vector<std::uintptr_t>{kDbtDevNodesChanged});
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
    const std::unique_ptr<KernelUeventWitness> witness = KernelUeventWitness::Open();
    ASSERT_NE(witness, nullptr);
    ASSERT_TRUE(loop->Raise("add"));

    std::vector<std::uintptr_t> codes;
    bool sent = false;
    bool seen = false;
    for (int wait = 0; wait < kEventWaitMs / kWaitSliceMs && !(sent && seen); ++wait) {
        sent = sent || witness->Saw("add", loop->Sysname());
        if (!monitor->WaitReadable(kWaitSliceMs)) {
            continue;
        }
        monitor->Drain([&](const Uevent& event, const DeviceEvents& events) {
            if (event.sysname == loop->Sysname() && event.action == "add") {
                seen = true;
                codes.assign(events.codes.begin(), events.codes.begin() + events.count);
            }
        });
    }
    sent = sent || witness->Saw("add", loop->Sysname());
    if (!sent) {
        GTEST_SKIP() << kNoKernelUevents;
    }
    ASSERT_TRUE(seen) << kMissedByTheMonitor;
    EXPECT_EQ(codes, std::vector<std::uintptr_t>{kDbtDevNodesChanged});
}

}  // namespace
