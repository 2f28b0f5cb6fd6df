// The transport when the heap cannot supply its request block or transfer buffer: a failed
// command, nothing sent, the device closed again. This program is linked with calloc wrapped
// so that a chosen allocation fails.
#include <cstddef>
#include <memory>
#include <vector>

#include "TransportDoubles.h"
#include "support/CaseName.h"
#include "support/SimFixture.h"

namespace {
int callocsBeforeFailure = 0;  // 0: none fails; n: the n-th from now fails
}  // namespace

extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (callocsBeforeFailure > 0 && --callocsBeforeFailure == 0) {
        return nullptr;
    }
    return __real_calloc(count, size);
}

namespace {

constexpr const char* kPath = "usbstor#/dev/sg1";
constexpr std::uint8_t kInCdb[12] = {0xE0, 0xF4, 0xE7};
constexpr std::uint8_t kOutCdb[12] = {0xDF, 0x01, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0xFB};
constexpr std::uint32_t kLength = 16;
constexpr std::uint8_t kFill = 0xCC;

struct AllocCase {
    const char* name;
    int failingCalloc;  // 1: the request block, 2: the transfer buffer
};

class AllocationFailureTest : public SimFixture, public ::testing::WithParamInterface<AllocCase> {
protected:
    std::shared_ptr<PatternTarget> target = std::make_shared<PatternTarget>();
    SimDisk& disk = io.Attach(kPath, target);
    InspectingIo inspecting{io};
    IDEAccess transport{inspecting};

    void TearDown() override { callocsBeforeFailure = 0; }
};

TEST_P(AllocationFailureTest, DataInFailsWithZerosForTheCaller) {
    std::vector<std::uint8_t> buffer(kLength + 1, kFill);
    std::uint32_t transferred = 1234;
    callocsBeforeFailure = GetParam().failingCalloc;
    EXPECT_EQ(transport.PassThroughIn(kPath, kInCdb, 12, buffer.data(), kLength, transferred), 0);
    callocsBeforeFailure = 0;

    std::vector<std::uint8_t> expected(kLength, 0);
    expected.push_back(kFill);
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(transferred, 0u);
    EXPECT_TRUE(inspecting.seen.empty());
    EXPECT_EQ(inspecting.opens, 0);  // no device is opened for a request that cannot be built
    EXPECT_EQ(io.OpenHandles(), 0);
}

TEST_P(AllocationFailureTest, DataOutFailsWithoutSending) {
    const std::vector<std::uint8_t> data(kLength, 0x77);
    std::uint32_t transferred = 1234;
    callocsBeforeFailure = GetParam().failingCalloc;
    EXPECT_EQ(transport.PassThroughOut(kPath, kOutCdb, 12, data.data(), kLength, transferred), 0);
    callocsBeforeFailure = 0;

    EXPECT_EQ(transferred, 0u);
    EXPECT_TRUE(inspecting.seen.empty());
    EXPECT_TRUE(target->sent.empty());
    EXPECT_EQ(io.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transport, AllocationFailureTest,
                         ::testing::Values(AllocCase{"RequestBlock", 1},
                                           AllocCase{"TransferBuffer", 2}),
                         CaseName());

}  // namespace
