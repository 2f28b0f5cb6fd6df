/*
 * Plays the USB host against BulkOnlyTransport through fake endpoints, with a block disk and a
 * simulated bridge behind it. A test queues command wrappers and any data-out bytes in `fromHost`,
 * lets ServeOne work through them, and then compares the transfers collected in `toHost`: data
 * first, then a status wrapper. The cases cover short and failed data phases, sense data,
 * data-out, a vanished host, armed faults and malformed wrappers.
 */
#include "tests/vm/gadget/BulkOnlyTransport.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/SimBridge.h"
#include "tests/vm/gadget/BlockDiskTarget.h"
#include "tests/vm/unit/FakeBulkEndpoints.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the wrapper by hand, so the transport's parsing is tested against an independent layout.
// The cdb may have at most 16 bytes, the room left after byte 15.
Bytes MakeCbw(std::uint32_t tag, std::uint32_t length, bool dataIn, const Bytes& cdb) {
    Bytes cbw(kCbwLength, 0);
    const std::uint32_t fields[3] = {kCbwSignature, tag, length};
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 4; ++i) {
            // The three fields go out low byte first at offsets 0, 4 and 8: a length of 1024
            // (0x400) becomes 00 04 00 00 at bytes 8 to 11.
            cbw[static_cast<std::size_t>(f * 4 + i)] =
                static_cast<std::uint8_t>(fields[f] >> (8 * i));
        }
    }
    cbw[12] = dataIn ? kCbwFlagDataIn : 0;
    cbw[14] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), cbw.begin() + 15);
    return cbw;
}

Bytes Csw(std::uint32_t tag, std::uint32_t residue, CswStatus status) {
    const auto csw = BuildCsw(tag, residue, status);
    return Bytes(csw.begin(), csw.end());
}

const Bytes kInquiry6 = {0x12, 0, 0, 0, 36, 0};
const Bytes kRequestSense6 = {0x03, 0, 0, 0, 18, 0};
const Bytes kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
const Bytes kUnknownVendor = {0xC7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kRead10PastEnd = {0x28, 0, 0, 0, 0x08, 0x00, 0, 0, 1, 0};  // LBA 2048
const Bytes kVendorB5 = {0xB5, 0, 0, 0, 0, 0x64, 0, 0, 0x01, 0, 0, 0};

class BulkOnlyTransportTest : public ::testing::Test {
protected:
    // Serves every queued host transfer and returns the device's transfers.
    std::vector<Bytes> Serve(std::vector<Bytes> hostTransfers) {
        // ServeOne returns false once the queue is empty, which ends the loop. The result is all
        // of `toHost` so far, so a test that serves several times clears it in between.
        for (auto& transfer : hostTransfers) {
            endpoints.fromHost.push_back(std::move(transfer));
        }
        while (transport.ServeOne()) {
        }
        return endpoints.toHost;
    }

    // The order of these members matters: each later one is constructed from those above it.
    SimBridge bridge = SimBridge::Enclosure();
    BlockDiskTarget disk{bridge};
    FakeBulkEndpoints endpoints;
    BulkOnlyTransport transport{endpoints, disk};
};

struct DataInCase {
    const char* name;
    Bytes cdb;
    std::uint32_t asked;
    std::vector<std::size_t> dataTransfers;  // sizes of the data transfers, 0 = zero-length
    std::uint32_t residue;
    CswStatus status;
};

TEST_F(BulkOnlyTransportTest, DataInPhasesEndWithResidueAndStatus) {
    // The residue is what was asked minus what was sent: 96 - 40 = 56. A 40-byte transfer ends the
    // phase by being short, but 512 bytes fill a packet exactly, so a zero-length transfer has to
    // follow to tell the host that no more comes.
    const DataInCase cases[] = {
        {"exact", kInquiry6, 36, {36}, 0, CswStatus::Passed},
        {"short, mid-packet", kInquiry6, 96, {40}, 56, CswStatus::Passed},
        {"short on a packet boundary", kVendorB5, 1024, {512, 0}, 512, CswStatus::Passed},
        {"failed, nothing sent", kUnknownVendor, 512, {0}, 512, CswStatus::Failed},
        {"no data phase", kTestUnitReady, 0, {}, 0, CswStatus::Passed},
    };
    std::uint32_t tag = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endpoints.toHost.clear();
        const auto sent = Serve({MakeCbw(tag, c.asked, c.asked != 0, c.cdb)});
        // One more than the data transfers, for the status wrapper that closes every command.
        ASSERT_EQ(sent.size(), c.dataTransfers.size() + 1);
        for (std::size_t i = 0; i < c.dataTransfers.size(); ++i) {
            EXPECT_EQ(sent[i].size(), c.dataTransfers[i]);
        }
        EXPECT_EQ(sent.back(), Csw(tag, c.residue, c.status));
        ++tag;
    }
}

TEST_F(BulkOnlyTransportTest, SenseAfterFailureComesFromWhoeverFailed) {
    struct Case {
        const char* name;
        Bytes failing;
        std::uint32_t asked;
        std::uint8_t asc;
    };
    const Case cases[] = {
        {"bridge", kUnknownVendor, 512, 0x20},  // invalid opcode, from the bridge model
        {"disk", kRead10PastEnd, 512, 0x21},    // LBA out of range, from the block disk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endpoints.toHost.clear();
        // REQUEST SENSE follows directly behind the failing command, because the sense data
        // describes the failure just before it. The four transfers are an empty data phase, the
        // failed status, 18 sense bytes and their status.
        const auto sent =
            Serve({MakeCbw(1, c.asked, true, c.failing), MakeCbw(2, 18, true, kRequestSense6)});
        ASSERT_EQ(sent.size(), 4U);
        EXPECT_EQ(sent[1], Csw(1, c.asked, CswStatus::Failed));
        ASSERT_EQ(sent[2].size(), 18U);
        EXPECT_EQ(sent[2][2], 0x05);  // ILLEGAL REQUEST
        EXPECT_EQ(sent[2][12], c.asc);
        EXPECT_EQ(sent[3], Csw(2, 0, CswStatus::Passed));
    }
    // One transport serves both cases, so its counter has added them up.
    EXPECT_EQ(transport.Counters().senseAfterFailure, 2U);
}

TEST_F(BulkOnlyTransportTest, DataOutReachesTheBridge) {
    // Bytes 3 to 5 are the buffer offset and bytes 6 to 8 the length, both 0x000400, so the piece
    // has to land at staging byte 1024 and not at the start.
    const Bytes writeBuffer = {0x3B, 0x0E, 0, 0, 0x04, 0, 0, 0x04, 0, 0};  // 1024 at 1024
    Bytes piece(1024);
    for (std::size_t i = 0; i < piece.size(); ++i) {
        // Neighbouring bytes differ, so data shifted by one byte or filled with a constant would
        // not compare equal.
        piece[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    const auto sent = Serve({MakeCbw(7, 1024, false, writeBuffer), piece});
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0], Csw(7, 0, CswStatus::Passed));
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bridge.staging.begin() + 1024));
    EXPECT_EQ(transport.Counters().dataOut, 1U);
}

TEST_F(BulkOnlyTransportTest, UnplugDuringDataOutDropsTheCommand) {
    const Bytes setNvram = {0xDF, 0x01, 0, 0x02, 0, 0, 0, 0, 0x01, 0x10, 0, 0xFB};
    const auto before = bridge.nvram;
    EXPECT_FALSE(transport.ServeOne());  // nothing queued: the endpoints are gone
    // The wrapper announces 512 data bytes that are never queued. The transport has to give up
    // without sending a status and without running the command on partial data.
    endpoints.fromHost.push_back(MakeCbw(3, 512, false, setNvram));  // then the host is gone
    EXPECT_FALSE(transport.ServeOne());
    EXPECT_TRUE(endpoints.toHost.empty());
    EXPECT_EQ(bridge.nvram, before);
}

TEST_F(BulkOnlyTransportTest, ArmedFaultsHitTheNextMatchingDataIn) {
    // The fault is tied to an opcode, so it waits through the INQUIRY. Data and status alternate
    // in `sent`, which puts the three data phases at 0, 2 and 4.
    transport.ArmFault(0xB5, TransportFault::Overrun, 16);
    auto sent = Serve({MakeCbw(1, 36, true, kInquiry6), MakeCbw(2, 512, true, kVendorB5),
                       MakeCbw(3, 512, true, kVendorB5)});
    ASSERT_EQ(sent.size(), 6U);
    EXPECT_EQ(sent[0].size(), 36U);  // INQUIRY is untouched
    EXPECT_EQ(sent[2].size(), 512U + 16U);
    EXPECT_EQ(sent[4].size(), 512U);  // the fault hits once

    endpoints.toHost.clear();
    transport.ArmFault(0x12, TransportFault::Hang);
    endpoints.fromHost.push_back(MakeCbw(4, 36, true, kInquiry6));
    // A hang sends neither data nor status; it waits for a reset, and ServeOne then reports that
    // serving has ended.
    EXPECT_FALSE(transport.ServeOne());
    EXPECT_EQ(endpoints.resetWaits, 1);
    EXPECT_TRUE(endpoints.toHost.empty());
}

TEST_F(BulkOnlyTransportTest, InvalidCbwIsPassedOver) {
    Bytes bad = MakeCbw(1, 36, true, kInquiry6);
    bad[0] ^= 0xFF;
    // One wrapper has a broken signature and the other the wrong length, 13 bytes. Neither gets a
    // reply, so the two transfers both belong to the valid command behind them.
    const auto sent = Serve({bad, Bytes(13, 0), MakeCbw(2, 36, true, kInquiry6)});
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1], Csw(2, 0, CswStatus::Passed));
    EXPECT_EQ(transport.Counters().invalidCbws, 2U);
}

}  // namespace
