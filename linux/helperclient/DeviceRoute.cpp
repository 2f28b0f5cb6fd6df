/*
 * Picks the way to the devices once and hands out the port that belongs to it. Choose ends with
 * either helper_ (and the channel_ it calls through) or direct_ set, and Io and Holder rely on
 * exactly one of them being there.
 */
#include "linux/helperclient/DeviceRoute.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "linux/helperclient/HelperBusNames.h"

namespace {

void SleepMs(std::uint32_t milliseconds) {
    constexpr std::uint32_t kPerSecond = 1000;
    constexpr long kNanosecondsPerMillisecond = 1000000;
    // 1500 ms becomes 1 s and 500000000 ns; the remainder keeps the nanoseconds below the full
    // second that nanosleep rejects.
    timespec remaining{static_cast<std::time_t>(milliseconds / kPerSecond),
                       static_cast<long>(milliseconds % kPerSecond) * kNanosecondsPerMillisecond};
    // A signal cuts the sleep short and leaves the rest in `remaining`, so the loop sleeps only
    // what is left.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::unique_ptr<DeviceRoute> DeviceRoute::Choose(BusWait& wait, OpenFailureReport& openFailures,
                                                 Say say) {
    std::unique_ptr<DeviceRoute> route(new DeviceRoute);
    std::string why;
    if (::geteuid() == 0) {
        why = "running as root";
    } else if (auto channel = BusHelperChannel::Connect(wait, why); channel != nullptr) {
        if (channel->HelperAvailable(why)) {
            // The result can be ignored, since without a direct connection the calls go through
            // the bus.
            channel->ConnectDirectly();
            route->channel_ = std::move(channel);
        } else if (why.empty()) {
            why = std::string(kHelperProgram) + " is not installed";
        }
    }
    if (route->channel_) {
        // The channel and this callback hold references to `wait` and `openFailures`, so both must
        // outlive the route.
        route->helper_ = std::make_unique<HelperDeviceIo>(
            *route->channel_, &SleepMs, say,
            [&openFailures](const char* path, int error) { openFailures.OpenFailed(path, error); });
        say(std::string("Reaching the devices through ") + kHelperProgram + "\n");
    } else {
        route->direct_ = std::make_unique<SgIoDeviceIo>();
        route->direct_->ReportOpenFailures(&openFailures);
        say("Reaching the devices directly (" + why + ")\n");
    }
    return route;
}

DeviceIo& DeviceRoute::Io() {
    // The cast gives both branches one type, which the conditional operator needs.
    return helper_ ? static_cast<DeviceIo&>(*helper_) : *direct_;
}

DeviceHolder* DeviceRoute::Holder() {
    return helper_ ? static_cast<DeviceHolder*>(helper_.get()) : direct_.get();
}
