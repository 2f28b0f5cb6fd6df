/*
 * Ties a uevent monitor's socket to the Qt event loop: once it is readable, the queue is drained,
 * and each event goes to the observer, if one is set, and then to the deliver callback, one
 * message per mapped code.
 */
#include "linux/hotplug/HotplugMonitor.h"

#include <QSocketNotifier>

#include "platform/WindowMessages.h"

HotplugMonitor::HotplugMonitor(Deliver deliver, std::unique_ptr<UeventMonitor> uevents)
    : deliver_(std::move(deliver)), uevents_(std::move(uevents)) {}

HotplugMonitor::~HotplugMonitor() = default;

std::unique_ptr<HotplugMonitor> HotplugMonitor::Create(Deliver deliver, UeventSource source) {
    std::unique_ptr<UeventMonitor> uevents = UeventMonitor::Create(source);
    if (!uevents) {
        return nullptr;
    }
    std::unique_ptr<HotplugMonitor> monitor(
        new HotplugMonitor(std::move(deliver), std::move(uevents)));
    monitor->notifier_ =
        std::make_unique<QSocketNotifier>(monitor->uevents_->Fd(), QSocketNotifier::Read);
    // The notifier is also the connection's context, so the captured raw pointer is not used once
    // the notifier is gone.
    QObject::connect(monitor->notifier_.get(), &QSocketNotifier::activated,
                     monitor->notifier_.get(), [raw = monitor.get()] { raw->Drain(); });
    return monitor;
}

void HotplugMonitor::Drain() {
    uevents_->Drain([this](const Uevent& event, const DeviceEvents& events) {
        if (observer_) {
            observer_(event, events);
        }
        for (std::size_t i = 0; i < events.count; ++i) {
            // Built anew for each code, since the callback takes it by non-const reference and may
            // change it.
            Message message{kWmDeviceChange, events.codes[i], 0, 0};
            if (deliver_) {
                deliver_(message);
            }
        }
    });
}
