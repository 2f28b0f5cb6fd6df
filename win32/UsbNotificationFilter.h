// The device-notification filter of the main window: interfaces of the USB device class.
#pragma once

#include <windows.h>
// After windows.h.
#include <dbt.h>

DEV_BROADCAST_DEVICEINTERFACE_A UsbNotificationFilter();
