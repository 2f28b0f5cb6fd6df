// The production resource table: the firmware image given at configure time, or none.
#include <gtest/gtest.h>

#include "support/UpdateRig.h"

namespace {

TEST(ProductionResources, CarryNoRomLoader) {
    EXPECT_FALSE(ProgramResourceStore().Find("FW", "KVB760_ROM0_MFG").found);
}

#if FWTOOL_HAS_FIRMWARE_IMAGE
// The upper bound matters because the download works from a buffer of kImageBufferSize bytes, the
// lower one because it is asked to send kImageDownloadLength bytes.
TEST(ProductionResources, FirmwareImageIsWithinTheBounds) {
    const ResourceData firmware = ProgramResourceStore().Find("FW", "KVB760_FW");
    ASSERT_TRUE(firmware.found);
    EXPECT_NE(firmware.bytes, nullptr);
    EXPECT_GE(firmware.size, kImageDownloadLength);
    EXPECT_LE(firmware.size, kImageBufferSize);
}
#else
// An empty exchange list means that not even the bridge information was requested.
TEST(ProductionResources, WithoutAnImageTheUpdateFailsBeforeAnythingIsSent) {
    EXPECT_FALSE(ProgramResourceStore().Find("FW", "KVB760_FW").found);
    UpdateRig rig;
    EXPECT_EQ(rig.UpdateFirmware(), 0);
    EXPECT_TRUE(rig.io.Exchanges().empty());
}
#endif

}  // namespace
