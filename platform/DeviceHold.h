// Device-hold port: keeps one device for this program for the length of an update, so that the
// commands of no other program, of whatever account, come between the update's. Each command
// still opens the device path, sends one request and closes it. Where the program reaches the
// devices through the privileged helper, the hold is the update's session with the helper, and
// the helper may refuse it.
#pragma once

#include <string>

// What came of asking to hold a device.
struct DeviceHoldResult {
    bool held = false;
    // Set when the update must not go on at all, with why for a person (the helper refused its
    // session, the authorisation was denied or dismissed). Empty when the commands may go on
    // without a hold.
    std::string refusal;
};

class DeviceHolder {
public:
    virtual ~DeviceHolder() = default;

    // Holds the device `path` names until Release(path). Not held when it cannot be (another
    // program has it open or holds it): each command then opens the device as it would
    // without a hold, meeting whatever keeps it, unless the result refuses the update.
    virtual DeviceHoldResult Hold(const char* path) = 0;
    virtual void Release(const char* path) = 0;
};

// Holds a device for the life of the object; does nothing where the platform has no holder.
class ScopedDeviceHold {
public:
    ScopedDeviceHold(DeviceHolder* holder, const char* path)
        : result_(holder != nullptr ? holder->Hold(path) : DeviceHoldResult{}),
          holder_(result_.held ? holder : nullptr),
          path_(path) {}
    ~ScopedDeviceHold() {
        if (holder_ != nullptr) {
            holder_->Release(path_.c_str());
        }
    }
    ScopedDeviceHold(const ScopedDeviceHold&) = delete;
    ScopedDeviceHold& operator=(const ScopedDeviceHold&) = delete;

    // Why the update must not go on; empty when it may.
    const std::string& Refusal() const { return result_.refusal; }

private:
    DeviceHoldResult result_;
    DeviceHolder* holder_;
    std::string path_;
};
