#include "win32/UsbNotificationFilter.h"

// initguid.h gives GUID_DEVINTERFACE_USB_DEVICE its storage in this unit.
#include <initguid.h>
// After initguid.h.
#include <usbiodef.h>

DEV_BROADCAST_DEVICEINTERFACE_A UsbNotificationFilter() {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
    return filter;
}
