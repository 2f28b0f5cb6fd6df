/*
 * Drops one reference through the libudev unref call that matches the pointer's type, so one
 * stateless deleter serves every UdevPtr here.
 */
#include "linux/udev/UdevPtr.h"

#include <libudev.h>

void UdevRelease::operator()(udev* context) const {
    udev_unref(context);
}

void UdevRelease::operator()(udev_device* device) const {
    udev_device_unref(device);
}

void UdevRelease::operator()(udev_enumerate* enumerate) const {
    udev_enumerate_unref(enumerate);
}

void UdevRelease::operator()(udev_monitor* monitor) const {
    udev_monitor_unref(monitor);
}
