// The window messages that the user-interface port delivers to the form's Dispatch, with the
// values of the Windows API: the timer tick, and device changes with the device event in
// WParam. Every source of device events (the Windows notifications, the Linux hotplug
// monitor, the simulated devices) raises these.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kWmTimer = 0x0113;
inline constexpr std::uint32_t kWmDeviceChange = 0x0219;
inline constexpr std::uintptr_t kDbtDeviceArrival = 0x8000;
inline constexpr std::uintptr_t kDbtDeviceRemoveComplete = 0x8004;
inline constexpr std::uintptr_t kDbtDevNodesChanged = 0x0007;

struct Message {
    std::uint32_t Msg;
    std::uintptr_t WParam;
    std::intptr_t LParam;
    std::intptr_t Result;
};
