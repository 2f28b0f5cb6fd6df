// Every exchange of a successful update and NVRAM flag update, made to fail in turn: the
// outcome may be success only when the bridge really holds the image over the verified span
// and its NVRAM flag is set, no NVRAM byte but the flag ever changes, and every failure
// names a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UpdateRig.h"

namespace {

int ExchangesOfASuccessfulUpdate() {
    UpdateRig rig;
    UpdateFailure failure;
    EXPECT_EQ(rig.UpdateBridge(failure), 1);
    return static_cast<int>(rig.io.Exchanges().size());
}

struct SweepCase {
    const char* name;
    FaultKind kind;
    std::uint32_t shortBytes;
};

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultSweep, NoFalseSuccessAndNoNvramByteLost) {
    const int total = ExchangesOfASuccessfulUpdate();
    ASSERT_EQ(total, 1 + 2 * (1 + 65) + 6);
    for (int index = 1; index <= total; ++index) {
        SCOPED_TRACE("fault at exchange " + std::to_string(index));
        UpdateRig rig;
        const std::vector<std::uint8_t> nvramBefore = NvramBlock(*rig.bridge);
        rig.PlanFault({std::nullopt, index, GetParam().kind, GetParam().shortBytes});

        UpdateFailure failure;
        const int result = rig.UpdateBridge(failure);

        EXPECT_EQ(failure.reason == UpdateFailureReason::None, result != 0);
        if (result != 0) {
            EXPECT_TRUE(rig.bridge->HoldsImage(rig.image));
            EXPECT_EQ(rig.bridge->NvramFlag(), kNvramFlagClear);
        }
        if (GetParam().kind == FaultKind::Vanish) {
            EXPECT_EQ(result, 0);
        }
        std::vector<std::uint8_t> nvramAfter = NvramBlock(*rig.bridge);
        nvramAfter[kNvramFlagByte] = nvramBefore[kNvramFlagByte];
        EXPECT_EQ(nvramAfter, nvramBefore);
        EXPECT_EQ(rig.io.OpenHandles(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweep,
                         ::testing::Values(SweepCase{"RequestFails", FaultKind::RequestFails, 0},
                                           SweepCase{"CheckCondition", FaultKind::CheckCondition,
                                                     0},
                                           SweepCase{"NoData", FaultKind::ShortData, 0},
                                           SweepCase{"TwoBytes", FaultKind::ShortData, 2},
                                           SweepCase{"HalfPiece", FaultKind::ShortData, 512},
                                           SweepCase{"Vanish", FaultKind::Vanish, 0}),
                         CaseName());

}  // namespace
