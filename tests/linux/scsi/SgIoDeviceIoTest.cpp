// The SG_IO port: how a request becomes an sg_io_hdr and how the kernel's answer comes back,
// with a fake ioctl in place of the kernel; and opening nodes that exist and that do not.
#include "linux/scsi/SgIoDeviceIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/IDEAccess.h"
#include "support/CaseName.h"

namespace {

// A node that can be opened without a device. Its descriptor gets no real SG_IO call, since the
// fake answers in the kernel's place.
constexpr const char* kNullNode = "usbstor#/dev/null";

// Stands in for the kernel: keeps the header it was given and answers as told.
class FakeSgIoctl : public SgIoctl {
public:
    int Issue(int fd, sg_io_hdr_t& header) override {
        ++calls;
        seenFd = fd;
        // This copies the header but not what it points to. The command bytes are copied
        // separately on the next line, as the memory behind cmdp need not outlive the call.
        seen = header;
        seenCdb.assign(header.cmdp, header.cmdp + header.cmd_len);
        // The whole buffer is written, also on failure: the kernel may leave stale bytes.
        if (header.dxfer_direction == SG_DXFER_FROM_DEV) {
            auto* data = static_cast<std::uint8_t*>(header.dxferp);
            std::fill_n(data, header.dxfer_len, reply);
        }
        // A failed call leaves the status fields of the header as the caller set them, so the port
        // has just the return value and errno to go by.
        if (result != 0) {
            errno = error;
            return result;
        }
        header.status = status;
        header.host_status = hostStatus;
        header.driver_status = driverStatus;
        header.resid = resid;
        return 0;
    }

    int result = 0;
    int error = EIO;  // errno of a failed call
    // Not zero, so that delivered bytes can be told from bytes the port has cleared.
    std::uint8_t reply = 0x5A;
    std::uint8_t status = 0;
    unsigned short hostStatus = 0;
    unsigned short driverStatus = 0;
    // Bytes requested but not transferred, as the sg driver counts them.
    int resid = 0;

    int calls = 0;
    int seenFd = -1;
    sg_io_hdr_t seen{};
    std::vector<std::uint8_t> seenCdb;
};

class SgIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle = io.Open(kNullNode, ShareMode::ReadWrite);
        ASSERT_NE(handle, kInvalidDeviceHandle);
    }
    void TearDown() override { io.Close(handle); }

    // Builds a 12-byte command with marks in its first two bytes and its last, so a shifted or
    // shortened copy would show. The timeout is in seconds. A request of length 0 gets a null
    // buffer, which the header is then expected to carry as well.
    PassThroughDirect Request(std::uint8_t dataIn, std::uint32_t length, std::uint32_t timeout) {
        PassThroughDirect request{};
        request.Length = sizeof request;
        request.TargetId = 1;
        request.CdbLength = 12;
        request.Cdb[0] = 0xDF;
        request.Cdb[1] = 0x10;
        request.Cdb[11] = 0xFA;
        request.DataIn = dataIn;
        request.DataTransferLength = length;
        request.TimeOutValue = timeout;
        request.DataBuffer = length != 0 ? buffer.data() : nullptr;
        return request;
    }

    FakeSgIoctl fake;
    // Built on the fake, which therefore has to be declared first.
    SgIoDeviceIo io{fake};
    DeviceHandle handle = kInvalidDeviceHandle;
    // Larger than the longest request here, 512 bytes, and all zero at the start. Braces around
    // the number would make 4096 an element instead of a count.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(4096);
};

// --- Request into header ------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::uint8_t dataIn;
    std::uint32_t length;
    std::uint32_t timeoutSeconds;
    int direction;
    unsigned timeoutMs;
};

class SgIoHeaderTest : public SgIoTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(SgIoHeaderTest, CarriesEveryFieldOfTheRequest) {
    const HeaderCase& c = GetParam();
    PassThroughDirect request = Request(c.dataIn, c.length, c.timeoutSeconds);
    EXPECT_TRUE(io.PassThrough(handle, request));

    ASSERT_EQ(fake.calls, 1);
    // The handle's value is the file descriptor itself, which other tests here rely on when they
    // pass it to fcntl.
    EXPECT_EQ(fake.seenFd, handle);
    EXPECT_EQ(fake.seen.interface_id, 'S');
    EXPECT_EQ(fake.seen.dxfer_direction, c.direction);
    EXPECT_EQ(fake.seen.cmd_len, 12);
    EXPECT_EQ(fake.seenCdb, std::vector<std::uint8_t>(request.Cdb, request.Cdb + 12));
    EXPECT_EQ(fake.seen.dxfer_len, c.length);
    EXPECT_EQ(fake.seen.dxferp, c.length != 0 ? buffer.data() : nullptr);
    EXPECT_EQ(fake.seen.timeout, c.timeoutMs);
    // No sense buffer is asked for, so a failed command is known by its status bytes alone. With
    // iovec_count 0, dxferp is the data buffer itself and not a scatter list.
    EXPECT_EQ(fake.seen.mx_sb_len, 0);
    EXPECT_EQ(fake.seen.iovec_count, 0);
}

// Seconds become milliseconds: 10 gives 10000. 0xFFFFFFFF seconds times 1000 does not fit the
// 32-bit field and has to stop at its maximum; wrapping would give 4294966296. A length of 0 means
// SG_DXFER_NONE, whichever direction the request names.
INSTANTIATE_TEST_SUITE_P(
    SgIo, SgIoHeaderTest,
    ::testing::Values(HeaderCase{"DataIn", kScsiIoctlDataIn, 512, 10, SG_DXFER_FROM_DEV, 10000},
                      HeaderCase{"DataOut", kScsiIoctlDataOut, 512, 50, SG_DXFER_TO_DEV, 50000},
                      HeaderCase{"OutWithoutData", kScsiIoctlDataOut, 0, 100, SG_DXFER_NONE,
                                 100000},
                      HeaderCase{"InWithoutData", kScsiIoctlDataIn, 0, 10, SG_DXFER_NONE, 10000},
                      HeaderCase{"TimeoutBeyondTheField", kScsiIoctlDataIn, 2, 0xFFFFFFFF,
                                 SG_DXFER_FROM_DEV, 0xFFFFFFFF}),
    CaseName());

// --- Kernel answer into request -----------------------------------------------------------

struct AnswerCase {
    const char* name;
    int ioctlResult;
    std::uint8_t status;
    unsigned short hostStatus;
    unsigned short driverStatus;
    int resid;
    // What PassThrough returns: whether the command reached the device and was answered, not
    // whether the device liked it. A check condition therefore counts as carried out.
    bool carriedOut;
    std::uint8_t scsiStatus;
    // The value of DataTransferLength after the call, which replaces the requested length.
    std::uint32_t transferred;
};

class SgIoAnswerTest : public SgIoTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SgIoAnswerTest, TellsCarriedOutFromFailed) {
    const AnswerCase& c = GetParam();
    fake.result = c.ioctlResult;
    fake.status = c.status;
    fake.hostStatus = c.hostStatus;
    fake.driverStatus = c.driverStatus;
    fake.resid = c.resid;
    PassThroughDirect request = Request(kScsiIoctlDataIn, 16, 10);

    EXPECT_EQ(io.PassThrough(handle, request), c.carriedOut);
    EXPECT_EQ(request.ScsiStatus, c.scsiStatus);
    EXPECT_EQ(request.DataTransferLength, c.transferred);
    // What the device delivered stays; whatever else the kernel left there reads as zero.
    std::vector<std::uint8_t> expected(16, 0);
    // The fake fills all 16 bytes even when the call fails. For a failed case transferred is 0, so
    // the whole buffer is expected to be cleared; for ShortData the first 10 bytes stay and the
    // last 6 are zero.
    std::fill_n(expected.begin(), c.transferred, fake.reply);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 16), expected);
}

constexpr unsigned short kDidNoConnect = 0x01;
constexpr unsigned short kDidTimeOut = 0x03;
constexpr unsigned short kDidError = 0x07;
constexpr unsigned short kDriverError = 0x04;
constexpr unsigned short kDriverTimeout = 0x06;
// Says that there is sense data and is no failure by itself. It can be combined with an error
// code, as in DriverErrorWithSense, where 0x08 | 0x04 gives 0x0C and the request fails.
constexpr unsigned short kDriverSense = 0x08;

// The transferred count is 16 less the residual, kept between 0 and 16: 6 gives 10, 100 gives 0
// and -5 gives 16. A host or driver error overrides a good SCSI status and a residual of 0, so
// PhaseErrorWithGoodStatus fails with nothing transferred. The SCSI status is still handed back
// when the driver reports an error.
INSTANTIATE_TEST_SUITE_P(
    SgIo, SgIoAnswerTest,
    ::testing::Values(AnswerCase{"Good", 0, 0, 0, 0, 0, true, 0, 16},
                      AnswerCase{"ShortData", 0, 0, 0, 0, 6, true, 0, 10},
                      AnswerCase{"ResidAboveRequested", 0, 0, 0, 0, 100, true, 0, 0},
                      AnswerCase{"NegativeResid", 0, 0, 0, 0, -5, true, 0, 16},
                      AnswerCase{"CheckConditionWithSense", 0, 0x02, 0, kDriverSense, 16, true,
                                 0x02, 0},
                      AnswerCase{"PhaseErrorWithGoodStatus", 0, 0, kDidError, 0, 0, false, 0, 0},
                      AnswerCase{"HostTimeout", 0, 0, kDidTimeOut, 0, 16, false, 0, 0},
                      AnswerCase{"DeviceGone", 0, 0, kDidNoConnect, 0, 16, false, 0, 0},
                      AnswerCase{"DriverTimeout", 0, 0, 0, kDriverTimeout, 16, false, 0, 0},
                      AnswerCase{"DriverErrorWithSense", 0, 0x02, 0, kDriverSense | kDriverError,
                                 16, false, 0x02, 0},
                      AnswerCase{"IoctlFails", -1, 0, 0, 0, 0, false, 0, 0}),
    CaseName());

// An SG_IO call a signal interrupted may have sent its command already (the sg driver gives
// up the wait, not the command): it is a failed request, never made again.
TEST_F(SgIoTest, AnInterruptedRequestFailsAndIsNotSentAgain) {
    // The fake gives this answer to every call, so code that retried until EINTR went away would
    // hang here.
    fake.result = -1;
    fake.error = EINTR;
    PassThroughDirect request = Request(kScsiIoctlDataOut, 512, 50);
    EXPECT_FALSE(io.PassThrough(handle, request));
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(request.DataTransferLength, 0u);
}

// Each of the first three requests has one thing wrong: a command one byte over the limit, an
// empty command, and a direction that is neither in nor out. The fourth is well formed and fails
// for its handle alone.
TEST_F(SgIoTest, MalformedRequestsNeverReachTheKernel) {
    PassThroughDirect tooLong = Request(kScsiIoctlDataIn, 16, 10);
    tooLong.CdbLength = kMaxCdbLength + 1;
    PassThroughDirect noCdb = Request(kScsiIoctlDataIn, 16, 10);
    noCdb.CdbLength = 0;
    PassThroughDirect unknownDirection = Request(2, 16, 10);
    PassThroughDirect valid = Request(kScsiIoctlDataIn, 16, 10);

    EXPECT_FALSE(io.PassThrough(handle, tooLong));
    EXPECT_FALSE(io.PassThrough(handle, noCdb));
    EXPECT_FALSE(io.PassThrough(handle, unknownDirection));
    EXPECT_FALSE(io.PassThrough(kInvalidDeviceHandle, valid));
    EXPECT_EQ(fake.calls, 0);
}

// The command layer on this port: what the caller gets from one INQUIRY.
TEST_F(SgIoTest, CommandLayerRequestReachesTheKernelAndBack) {
    // Of the 40 bytes asked for, 32 arrive: index 31 is the last one delivered and index 32 the
    // first one cleared.
    fake.resid = 8;
    IDEAccess ide(io);
    std::uint8_t reply[40] = {};
    EXPECT_EQ(ide.Inquiry(kNullNode, reply, 40), 1);
    // The allocation length is in byte 4, 0x28 being 40. The command is padded with zeros to 12
    // bytes.
    EXPECT_EQ(fake.seenCdb, std::vector<std::uint8_t>({0x12, 0, 0, 0, 0x28, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fake.seen.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(fake.seen.dxfer_len, 40u);
    EXPECT_EQ(fake.seen.timeout, 10000u);
    EXPECT_EQ(reply[31], 0x5A);
    EXPECT_EQ(reply[32], 0) << "the residual bytes did not arrive";
}

// --- Opening nodes ------------------------------------------------------------------------

class SgIoOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/sgio-open-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        node = dir + "/sg#7";  // a node whose own name holds a '#'
        const int fd = ::open(node.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The file goes first, since rmdir removes only an empty directory.
    void TearDown() override {
        ::unlink(node.c_str());
        ::rmdir(dir.c_str());
    }

    FakeSgIoctl fake;
    SgIoDeviceIo io{fake};
    std::string dir;
    std::string node;
};

// The path has two hashes. Cutting at the last one would leave "7" as the node, so a successful
// open shows that the cut is at the first.
TEST_F(SgIoOpenTest, OpensTheNodeAfterTheFirstHash) {
    for (const ShareMode share : {ShareMode::ReadWrite, ShareMode::Exclusive}) {
        const DeviceHandle handle = io.Open(("usbstor#" + node).c_str(), share);
        ASSERT_NE(handle, kInvalidDeviceHandle);
        const int flags = ::fcntl(static_cast<int>(handle), F_GETFL);
        // The access mode is a value within a mask, not a flag of its own, so it is masked out and
        // compared whole.
        EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
        EXPECT_NE(flags & O_NONBLOCK, 0);
        io.Close(handle);
        // On a closed descriptor fcntl returns -1. The check has to follow Close directly, because
        // the next open in the process may reuse the number.
        EXPECT_EQ(::fcntl(static_cast<int>(handle), F_GETFD), -1) << "left open";
    }
}

TEST_F(SgIoOpenTest, PathWithoutHashIsTheNodeItself) {
    const DeviceHandle handle = io.Open("/dev/null", ShareMode::ReadWrite);
    EXPECT_NE(handle, kInvalidDeviceHandle);
    io.Close(handle);
}

TEST_F(SgIoOpenTest, NodeThatDoesNotExistFailsCleanly) {
    for (const ShareMode share : {ShareMode::ReadWrite, ShareMode::Exclusive}) {
        EXPECT_EQ(io.Open(("usbstor#" + dir + "/sg99").c_str(), share), kInvalidDeviceHandle);
        // A prefix with no node after it and a null path give the same invalid handle as a missing
        // node, in both share modes.
        EXPECT_EQ(io.Open("usbstor#", share), kInvalidDeviceHandle);
        EXPECT_EQ(io.Open(nullptr, share), kInvalidDeviceHandle);
    }
    IDEAccess ide(io);
    std::uint8_t reply[40];
    // The fill value shows whether the reply is touched: when the open fails, Inquiry returns 0,
    // leaves the caller's buffer as it was and issues no request.
    std::fill(std::begin(reply), std::end(reply), 0xCC);
    EXPECT_EQ(ide.Inquiry(("usbstor#" + dir + "/sg99").c_str(), reply, 40), 0);
    EXPECT_EQ(reply[0], 0xCC);
    EXPECT_EQ(fake.calls, 0);
}

}  // namespace
