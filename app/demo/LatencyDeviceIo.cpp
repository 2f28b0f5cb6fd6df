/*
 * Blocks the calling thread for real time first, then hands the same exchange or sleep on to the
 * inner port.
 */
#include "app/demo/LatencyDeviceIo.h"

#include <chrono>
#include <thread>

bool LatencyDeviceIo::PassThrough(DeviceHandle handle, PassThroughDirect& request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(exchangeLatencyMs_));
    return inner_.PassThrough(handle, request);
}

void LatencyDeviceIo::Sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    inner_.Sleep(milliseconds);
}
