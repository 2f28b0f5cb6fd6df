/*
 * Blocks the caller in a nested Qt event loop until its condition holds, waking on the bus
 * descriptor and on sd-bus's own deadline. One lambda serves all three wake-ups: it empties the
 * bus queue, tests the condition, then sets up the write notifier and the timer for the next
 * sleep. A bus error met while the loop runs also ends the wait, so a return alone does not prove
 * that the condition holds.
 */
#include "linux/helperclient/qt/QtBusWait.h"

#include <poll.h>
#include <time.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr std::uint64_t kUsPerMs = 1000;
constexpr std::uint64_t kUsPerSecond = 1000000;
constexpr std::uint64_t kNsPerUs = 1000;
constexpr std::uint64_t kLongestWaitMs = 60000;  // looked at again at least once a minute

}  // namespace

void QtBusWait::Until(sd_bus* bus, const std::function<bool()>& done) {
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) {
        return;
    }
    QEventLoop loop;
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QSocketNotifier writable(fd, QSocketNotifier::Write);
    QTimer timeout;
    timeout.setSingleShot(true);
    // Runs what the bus has, then waits for what sd-bus waits for: the descriptor, and its
    // next timeout.
    const auto dispatch = [&] {
        int processed = 0;
        while ((processed = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (processed < 0 || done()) {
            loop.quit();
            return;
        }
        // Enabled only while sd-bus has output to send: a socket is writable nearly all the time
        // and would otherwise keep waking the loop.
        writable.setEnabled((sd_bus_get_events(bus) & POLLOUT) != 0);
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus, &until) > 0 &&
            until != std::numeric_limits<std::uint64_t>::max()) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * kUsPerSecond +
                                        static_cast<std::uint64_t>(now.tv_nsec) / kNsPerUs;
            // One is added so the timer does not fire before the deadline: 2500 us left gives 2 +
            // 1 = 3 ms.
            const std::uint64_t waitMs = until > nowUs ? (until - nowUs) / kUsPerMs + 1 : 0;
            timeout.start(static_cast<int>(std::min<std::uint64_t>(waitMs, kLongestWaitMs)));
        }
    };
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, dispatch);
    QObject::connect(&writable, &QSocketNotifier::activated, &loop, dispatch);
    QObject::connect(&timeout, &QTimer::timeout, &loop, dispatch);
    dispatch();
    // A quit() made before exec() is not remembered, so the condition is asked again here.
    if (!done()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}
