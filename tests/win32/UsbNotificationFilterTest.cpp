/*
 * Pins the fields of the device notification filter.
 */
#include <gtest/gtest.h>

#include "win32/UsbNotificationFilter.h"

TEST(UsbNotificationFilter, NamesTheUsbDeviceInterfaceClass) {
    const DEV_BROADCAST_DEVICEINTERFACE_A filter = UsbNotificationFilter();
    // Three DWORDs and the GUID take 28 bytes; the one-character name makes 29, padded to 32 for
    // DWORD alignment.
    EXPECT_EQ(filter.dbcc_size, 32u);
    EXPECT_EQ(filter.dbcc_devicetype, 5u);  // DBT_DEVTYP_DEVICEINTERFACE
    // {A5DCBF10-6530-11D2-901F-00C04FB951ED}
    const GUID usbDevice = {
        0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
    EXPECT_TRUE(IsEqualGUID(filter.dbcc_classguid, usbDevice));
    EXPECT_EQ(filter.dbcc_name[0], '\0');
}
