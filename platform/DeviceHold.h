// Device-hold port: keeps one device for this program for the length of an update, so that the
// commands of no other program, of whatever account, come between the update's. Each command
// still opens the device path, sends one request and closes it; while the device is held, the
// port serves those opens from the hold.
#pragma once

#include <string>

class DeviceHolder {
public:
    virtual ~DeviceHolder() = default;

    // Holds the device `path` names until Release(path). False when it cannot be held (another
    // program has it open or holds it): nothing is held, and each command opens the device as
    // it would without a hold, meeting whatever keeps it.
    virtual bool Hold(const char* path) = 0;
    virtual void Release(const char* path) = 0;
};

// Holds a device for the life of the object; does nothing where the platform has no holder.
class ScopedDeviceHold {
public:
    ScopedDeviceHold(DeviceHolder* holder, const char* path)
        : holder_(holder != nullptr && holder->Hold(path) ? holder : nullptr), path_(path) {}
    ~ScopedDeviceHold() {
        if (holder_ != nullptr) {
            holder_->Release(path_.c_str());
        }
    }
    ScopedDeviceHold(const ScopedDeviceHold&) = delete;
    ScopedDeviceHold& operator=(const ScopedDeviceHold&) = delete;

private:
    DeviceHolder* holder_;
    std::string path_;
};
