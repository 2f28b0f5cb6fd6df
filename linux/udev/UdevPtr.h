// Owners of libudev's reference-counted objects: one releaser for every kind the Linux ports
// hold, so that each object is let go exactly once.
#pragma once

#include <memory>
#include <string>

struct udev;
struct udev_device;
struct udev_enumerate;
struct udev_monitor;

struct UdevRelease {
    void operator()(udev* context) const;
    void operator()(udev_device* device) const;
    void operator()(udev_enumerate* enumerate) const;
    void operator()(udev_monitor* monitor) const;
};

template <typename T>
using UdevPtr = std::unique_ptr<T, UdevRelease>;

// A text libudev hands out, empty where it has none.
inline std::string UdevText(const char* value) {
    return value != nullptr ? value : "";
}
