// The device I/O port as the system sees it: the arguments of CreateFileA, and the request
// block exactly as DeviceIoControl receives it from the command layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "FakeDriver.h"
#include "support/CaseName.h"

namespace {

constexpr const char* kPath = "\\\\?\\usbstor#disk&ven_korvant&prod_kvb760#0001#{53f56307}";

// Stacks the command layer on the port and the port on the fake driver. The driver is declared
// first so that it is built before the port and outlives it, since the port's calls go through the
// driver's static pointer.
class Win32DeviceIoTest : public ::testing::Test {
protected:
    FakeDriver driver;
    Win32DeviceIo io{FakeDriver::Calls()};
    IDEAccess ide{io};
};

bool IsAligned(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) % kBufferAlignment == 0;
}

TEST_F(Win32DeviceIoTest, DataInRequestReachesTheDriverAsTheCoreBuiltIt) {
    // As long as the request, so the fake fills the whole buffer.
    driver.reply.assign(40, 0x5A);
    std::array<std::uint8_t, 40> inquiry{};
    ASSERT_EQ(ide.Inquiry(kPath, inquiry.data(), 40), 1);

    ASSERT_EQ(driver.requests.size(), 1u);
    const IoControlCall& call = driver.requests[0];
    EXPECT_EQ(call.code, 0x4D014u);  // IOCTL_SCSI_PASS_THROUGH_DIRECT
    // One block serves both directions: the driver's status and count come back in place, over the
    // request.
    EXPECT_EQ(call.input, call.output);
    EXPECT_EQ(call.inputSize, 44u);  // the 32-bit SCSI_PASS_THROUGH_DIRECT
    EXPECT_EQ(call.outputSize, 44u);
    EXPECT_TRUE(call.bytesReturned);
    EXPECT_FALSE(call.overlapped);
    EXPECT_TRUE(IsAligned(call.input));

    // This copy was taken before the fake answered, so the status and length are those the port
    // sent.
    const SCSI_PASS_THROUGH_DIRECT& request = call.request;
    EXPECT_EQ(request.Length, 44u);
    EXPECT_EQ(request.ScsiStatus, 0u);
    EXPECT_EQ(request.PathId, 0u);
    EXPECT_EQ(request.TargetId, 1u);
    EXPECT_EQ(request.Lun, 0u);
    EXPECT_EQ(request.CdbLength, 12u);
    EXPECT_EQ(request.SenseInfoLength, 0u);
    EXPECT_EQ(request.DataIn, SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(request.DataTransferLength, 40u);
    EXPECT_EQ(request.TimeOutValue, 10u);
    // Lies behind the 44-byte structure, although a sense length of 0 asks for no sense bytes.
    EXPECT_EQ(request.SenseInfoOffset, 48u);
    ASSERT_NE(request.DataBuffer, nullptr);
    EXPECT_TRUE(IsAligned(request.DataBuffer));
    // INQUIRY with its allocation length, 40, in byte 4. The remaining elements are zero, so the
    // comparison also covers the four bytes beyond CdbLength.
    const std::array<UCHAR, 16> cdb = {0x12, 0, 0, 0, 40};
    EXPECT_TRUE(std::equal(cdb.begin(), cdb.end(), request.Cdb));
    // Behind the structure the block is all zero.
    for (std::size_t i = sizeof(SCSI_PASS_THROUGH_DIRECT); i < kRequestBlockSize; ++i) {
        ASSERT_EQ(call.block[i], 0u) << "byte " << i;
    }
    // The bytes must get back to the caller's own array, not just to DataBuffer.
    EXPECT_TRUE(std::all_of(inquiry.begin(), inquiry.end(), [](auto b) { return b == 0x5A; }));
    EXPECT_EQ(driver.closed.size(), 1u);
}

// One command and the request it must produce. A transferLength of 0 also demands a null
// DataBuffer.
struct RequestCase {
    const char* name;
    // Takes the command layer as an argument because the table is built before any fixture exists.
    std::function<int(IDEAccess&)> send;
    UCHAR dataIn;
    ULONG timeout;
    ULONG transferLength;
    DWORD share;
};

class RequestFields : public Win32DeviceIoTest,
                      public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestFields, DirectionTimeoutLengthAndShareMode) {
    const RequestCase& c = GetParam();
    // The fake's reply is empty here, so reads move no bytes and must still return 1.
    ASSERT_EQ(c.send(ide), 1);
    ASSERT_EQ(driver.requests.size(), 1u);
    const SCSI_PASS_THROUGH_DIRECT& request = driver.requests[0].request;
    EXPECT_EQ(request.DataIn, c.dataIn);
    EXPECT_EQ(request.TimeOutValue, c.timeout);
    EXPECT_EQ(request.DataTransferLength, c.transferLength);
    EXPECT_EQ(request.DataBuffer == nullptr, c.transferLength == 0);

    ASSERT_EQ(driver.opens.size(), 1u);
    const CreateFileCall& open = driver.opens[0];
    EXPECT_EQ(open.path, kPath);
    EXPECT_EQ(open.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(open.share, c.share);
    EXPECT_EQ(open.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(open.flags, 0u);
    EXPECT_FALSE(open.securityAttributes);
    EXPECT_FALSE(open.templateFile);
}

// At namespace scope because the lambdas in the table capture nothing.
const std::uint8_t kNvramBlock[512] = {};

// In these rows data-in commands open the device shared with a timeout of 10, while data-out
// commands open it exclusively with 50 or more.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestFields,
    ::testing::Values(RequestCase{"InquiryIsSharedDataIn",
                                  [](IDEAccess& ide) {
                                      std::uint8_t reply[40];
                                      return ide.Inquiry(kPath, reply, 40);
                                  },
                                  SCSI_IOCTL_DATA_IN, 10, 40, FILE_SHARE_READ | FILE_SHARE_WRITE},
                      RequestCase{"OneByteReadTransfersTwo",
                                  [](IDEAccess& ide) {
                                      // The request carries length 2 for this one-byte array, so
                                      // the driver needs a buffer other than this one: its second
                                      // byte would land past the end.
                                      std::uint8_t reply[1];
                                      std::uint32_t transferred = 0;
                                      const std::uint8_t cdb[12] = {0xFF, 0x04, 0x12, 0x01};
                                      return ide.PassThroughIn(kPath, cdb, 12, reply, 1,
                                                               transferred);
                                  },
                                  SCSI_IOCTL_DATA_IN, 10, 2, FILE_SHARE_READ | FILE_SHARE_WRITE},
                      RequestCase{"WriteBufferIsExclusiveDataOut",
                                  [](IDEAccess& ide) {
                                      return ide.WriteBufferCmd(kPath, 0, 2, kNvramBlock, 0, 512);
                                  },
                                  SCSI_IOCTL_DATA_OUT, 50, 512, 0},
                      RequestCase{"SetNvramSubCode3GetsTheLongTimeout",
                                  [](IDEAccess& ide) {
                                      // The last argument, 3, is what the row is about: the
                                      // timeout is 100, against 50 for the write above.
                                      return ide.SetNvram(kPath, 0x11000, kNvramBlock, 512, 3);
                                  },
                                  SCSI_IOCTL_DATA_OUT, 100, 512, 0},
                      RequestCase{"NoDataMeansNoBuffer",
                                  [](IDEAccess& ide) {
                                      std::uint32_t transferred = 0;
                                      const std::uint8_t cdb[12] = {0xDF, 0x01};
                                      // Without data the request is still marked data-out and must
                                      // succeed with a null buffer.
                                      return ide.PassThroughOut(kPath, cdb, 12, nullptr, 0,
                                                                transferred);
                                  },
                                  SCSI_IOCTL_DATA_OUT, 50, 0, 0}),
    CaseName());

// The fake copies DataBuffer inside the call, so bytes put there any later would not show up in
// dataOut.
TEST_F(Win32DeviceIoTest, DataOutBytesAreInTheTransferBufferAtTheCall) {
    std::uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(ide.WriteBufferCmd(kPath, 0, 2, data, 0, 4), 1);
    ASSERT_EQ(driver.requests.size(), 1u);
    EXPECT_EQ(driver.requests[0].dataOut, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

// The first three values after the name set up the fake driver; the last two are the return value
// and count expected from the command layer.
struct OutcomeCase {
    const char* name;
    BOOL ioControlResult;
    UCHAR scsiStatus;
    long reportedTransfer;
    int result;
    std::uint32_t transferred;
};

class DriverOutcome : public Win32DeviceIoTest,
                      public ::testing::WithParamInterface<OutcomeCase> {};

// The command layer sees the driver's verdict and count through the port.
TEST_P(DriverOutcome, ResultAndTransferredCount) {
    const OutcomeCase& c = GetParam();
    driver.ioControlResult = c.ioControlResult;
    driver.scsiStatus = c.scsiStatus;
    driver.reportedTransfer = c.reportedTransfer;
    driver.reply.assign(16, 0xA5);
    std::uint8_t info[16] = {};
    // Starts at a value no row expects, so a count that is never written fails the test, even in
    // the rows that expect 0.
    std::uint32_t transferred = 0xFFFFFFFF;
    EXPECT_EQ(ide.ReadBridgeInfo(kPath, info, 16, transferred), c.result);
    EXPECT_EQ(transferred, c.transferred);
    // Holds for failed requests as well: the handle is closed whatever the driver answered.
    EXPECT_EQ(driver.closed.size(), 1u);
}

// ShortRead has 16 reply bytes but reports 6, and the reported figure wins. The last two rows fail
// for separate reasons: a nonzero SCSI status although the call succeeds, and a failed call
// although the status is 0.
INSTANTIATE_TEST_SUITE_P(Outcomes, DriverOutcome,
                         ::testing::Values(OutcomeCase{"Good", TRUE, 0, -1, 1, 16},
                                           OutcomeCase{"ShortRead", TRUE, 0, 6, 1, 6},
                                           OutcomeCase{"CheckCondition", TRUE, 0x02, 0, 0, 0},
                                           OutcomeCase{"DeviceIoControlFails", FALSE, 0, 0, 0, 0}),
                         CaseName());

TEST_F(Win32DeviceIoTest, RefusedOpenSendsNothingAndClosesNothing) {
    driver.refuseOpen = true;
    const std::uint8_t cdb[10] = {0x3B, 0x02};
    std::uint8_t data[512] = {};
    // A marker that must survive: a refused open leaves the count alone, whereas the failed
    // requests in DriverOutcome set it to 0.
    std::uint32_t transferred = 7;
    EXPECT_EQ(ide.PassThroughOut(kPath, cdb, 10, data, 512, transferred), 0);
    EXPECT_EQ(transferred, 7u);
    // One entry means that the refused open is not retried.
    EXPECT_EQ(driver.opens.size(), 1u);
    EXPECT_TRUE(driver.requests.empty());
    EXPECT_TRUE(driver.closed.empty());
}

TEST_F(Win32DeviceIoTest, EveryOpenedHandleIsClosedOnceAfterItsRequest) {
    std::uint8_t reply[40];
    ASSERT_EQ(ide.Inquiry(kPath, reply, 40), 1);
    ASSERT_EQ(ide.Inquiry(kPath, reply, 40), 1);
    ASSERT_EQ(driver.requests.size(), 2u);
    ASSERT_EQ(driver.closed.size(), 2u);
    // Matched by handle, because two closes of the same handle would also give the right number.
    EXPECT_EQ(driver.closed[0], driver.requests[0].handle);
    EXPECT_EQ(driver.closed[1], driver.requests[1].handle);
    EXPECT_NE(driver.closed[0], driver.closed[1]);
}

TEST_F(Win32DeviceIoTest, SleepIsTheSystemsSleep) {
    // The fake records the milliseconds and returns at once, so the test does not wait.
    ide.Sleep(10);
    EXPECT_EQ(driver.sleeps, (std::vector<DWORD>{10}));
}

}  // namespace
