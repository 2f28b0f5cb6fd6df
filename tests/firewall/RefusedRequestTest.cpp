// Requests a hostile client sends by hand, each refused with its reason before anything
// reaches a device: SCSI commands outside the command set, commands of the set the tool never
// sends so, WRITE BUFFER and SetNvram with other bytes than the update's, other paths, and
// requests that are malformed or larger than the helper's buffers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FirewallRig.h"
#include "device/CommandCdbs.h"
#include "support/CaseName.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes a CDB array of any length and keeps that length, because the helper judges the CDB's size
// along with its bytes.
template <std::size_t N>
Bytes Of(const std::array<std::uint8_t, N>& cdb) {
    return {cdb.begin(), cdb.end()};
}

// Cuts the piece the update would write at this offset. Past the end of the image the bytes stay
// zero: for an image of 2500 bytes, offset 2048 gives 452 image bytes and 572 zeros, and an offset
// beyond the end gives zeros only.
Bytes Piece(const Bytes& image, std::uint32_t offset) {
    Bytes piece(1024, 0);
    for (std::uint32_t i = 0; i < 1024 && offset + i < image.size(); ++i) {
        piece[i] = image[offset + i];
    }
    return piece;
}

struct RefusalCase {
    std::string name;
    // Sends the request for the client, in an update session of kEnclosure that has read the
    // information block and the NVRAM block.
    std::function<GuardedReply(FirewallRig&)> send;
    // Compared as a whole, so the number beside the reason counts too: the opcode for
    // NotInCommandSet, the offset of the first differing byte for BytesDiffer and
    // NvramBytesChanged, the size for CdbTooLong and TransferTooLong.
    FirewallVerdict expected;
};

using R = FirewallRefusal;

// The length is given apart from the CDB, so a case can make the two disagree. A refusal already
// at the open comes back through Raw in the same verdict.
GuardedReply In(FirewallRig& rig, const std::string& path, Bytes cdb, std::uint32_t length) {
    return rig.Raw(kClient, path, std::move(cdb), true, length);
}

GuardedReply Out(FirewallRig& rig, const std::string& path, Bytes cdb, Bytes data) {
    // Read before the vector is moved from, since the order in which the arguments of the call
    // below are evaluated is not fixed. The transfer length thus equals the data's size, and a
    // case that needs them to differ calls Raw itself.
    const auto length = static_cast<std::uint32_t>(data.size());
    return rig.Raw(kClient, path, std::move(cdb), false, length, std::move(data));
}

GuardedReply WritePiece(FirewallRig& rig, std::uint32_t offset, Bytes data) {
    // The CDB states 1024 bytes whatever the data holds, so callers pass exactly 1024 to keep the
    // offset or the contents the sole fault.
    return Out(rig, kEnclosure, Of(WriteBufferCdb(0x0E, 0, offset, 1024)), std::move(data));
}

// Starts from the block the bridge holds with the flag byte at 0x40, a write that CommandSetTest
// expects to go through, and then applies the change. The change comes last so that it can also
// replace byte 243.
GuardedReply SetBlock(FirewallRig& rig, const std::function<void(Bytes&)>& change) {
    Bytes block(rig.bridge->nvram.begin() + 0x11000, rig.bridge->nvram.begin() + 0x11000 + 512);
    block[243] = 0x40;
    change(block);
    return Out(rig, kEnclosure, Of(SetNvramCdb(0x11000, 512, 1)), block);
}

Bytes Zeros(std::size_t size) {
    return Bytes(size, 0);
}

std::vector<RefusalCase> Cases() {
    return {
        // SCSI commands outside the command set, to the enclosure's own disk.
        {"Read10",
         [](FirewallRig& r) {
             // Eight blocks of 512 bytes make the 4096 requested, so the length agrees with the
             // CDB and the opcode alone is at fault.
             return In(r, kEnclosure, {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 4096);
         },
         {R::NotInCommandSet, 0x28}},
        {"Read16",
         [](FirewallRig& r) {
             Bytes cdb(16, 0);
             cdb[0] = 0x88;
             cdb[13] = 1;
             return In(r, kEnclosure, cdb, 512);
         },
         {R::NotInCommandSet, 0x88}},
        {"Write10",
         [](FirewallRig& r) {
             return Out(r, kEnclosure, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, Zeros(512));
         },
         {R::NotInCommandSet, 0x2A}},
        {"Write16",
         [](FirewallRig& r) {
             Bytes cdb(16, 0);
             cdb[0] = 0x8A;
             cdb[13] = 1;
             return Out(r, kEnclosure, cdb, Zeros(512));
         },
         {R::NotInCommandSet, 0x8A}},
        {"FormatUnit",
         [](FirewallRig& r) {
             return Out(r, kEnclosure, {0x04, 0, 0, 0, 0, 0}, {});
         },
         {R::NotInCommandSet, 0x04}},
        {"Sanitize",
         [](FirewallRig& r) {
             return Out(r, kEnclosure, {0x48, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, {});
         },
         {R::NotInCommandSet, 0x48}},
        {"Unmap",
         [](FirewallRig& r) {
             // Byte 8 gives a parameter list of 24 bytes, the size of the data sent.
             return Out(r, kEnclosure, {0x42, 0, 0, 0, 0, 0, 0, 0, 24, 0}, Zeros(24));
         },
         {R::NotInCommandSet, 0x42}},
        {"AtaPassThrough12",
         [](FirewallRig& r) {
             // 0xEC is ATA IDENTIFY DEVICE, which only reads, and the pass-through is refused even
             // for that. The ATA command sits in byte 9 here and in byte 14 of the 16-byte form.
             return In(r, kEnclosure, {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0, 0xEC, 0, 0}, 512);
         },
         {R::NotInCommandSet, 0xA1}},
        {"AtaPassThrough16",
         [](FirewallRig& r) {
             Bytes cdb(16, 0);
             cdb[0] = 0x85;
             cdb[14] = 0xEC;
             return In(r, kEnclosure, cdb, 512);
         },
         {R::NotInCommandSet, 0x85}},
        {"InquiryOfAVitalProductDataPage",
         [](FirewallRig& r) {
             // The opcode is one the set uses, but byte 1 asks for a vital product data page, here
             // 0x80, so matching the opcode is not enough.
             return In(r, kEnclosure, {0x12, 0x01, 0x80, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}, 255);
         },
         {R::NotInCommandSet, 0x12}},
        {"SixByteInquiry",
         [](FirewallRig& r) {
             // A standard INQUIRY for 36 bytes (0x24), refused for its form although the opcode is
             // in the set.
             return In(r, kEnclosure, {0x12, 0, 0, 0, 0x24, 0}, 36);
         },
         {R::NotInCommandSet, 0x12}},
        {"VendorFrameOfAnotherFunction",
         [](FirewallRig& r) {
             VendorCdb cdb = GetNvramCdb(0x11000, 512);
             // One changed byte takes a vendor frame out of the set. The verdict still reports the
             // opcode 0xDF, not the changed byte.
             cdb[11] = 0xFC;
             return Out(r, kEnclosure, Of(cdb), Zeros(512));
         },
         {R::NotInCommandSet, 0xDF}},
        // Commands of the set, not as the tool sends them.
        {"GetNvramAsDataOut",
         [](FirewallRig& r) {
             // The CDB is one of the set and only the direction is wrong, which gives
             // NotAsTheSetSends in place of NotInCommandSet.
             return Out(r, kEnclosure, Of(GetNvramCdb(0x11000, 512)), Zeros(512));
         },
         {R::NotAsTheSetSends}},
        {"ReadBufferLongerThanItsCdbSays",
         [](FirewallRig& r) { return In(r, kEnclosure, Of(ReadBufferCdb(1, 0, 0, 1024)), 2048); },
         {R::NotAsTheSetSends}},
        {"RequestSenseOfItsOwn",
         [](FirewallRig& r) { return In(r, kEnclosure, Of(RequestSenseCdb()), 18); },
         {R::SenseNotAfterFailure}},
        // WRITE BUFFER: modes, buffers, offsets and bytes the update never writes.
        {"WriteBufferDownloadAndSave",
         [](FirewallRig& r) {
             // The bytes are the image's own, so the refusal rests on mode 0x05 alone.
             return Out(r, kEnclosure, Of(WriteBufferCdb(0x05, 0, 0, 1024)),
                        Piece(r.images.firmware, 0));
         },
         {R::NotOfThisUpdate}},
        {"WriteBufferOtherBuffer",
         [](FirewallRig& r) {
             return Out(r, kEnclosure, Of(WriteBufferCdb(0x0E, 1, 0, 1024)),
                        Piece(r.images.firmware, 0));
         },
         {R::NotOfThisUpdate}},
        {"WriteBufferOffsetBetweenPieces",
         [](FirewallRig& r) { return WritePiece(r, 512, Piece(r.images.firmware, 512)); },
         {R::NotOfThisUpdate}},
        {"WriteBufferPieceBeyondTheImageBuffer",
         [](FirewallRig& r) { return WritePiece(r, 524288, Zeros(1024)); },
         {R::NotOfThisUpdate}},
        {"WriteBufferReservedByteSet",
         [](FirewallRig& r) {
             BufferCdb cdb = WriteBufferCdb(0x0E, 0, 0, 1024);
             // With a bit set in its last byte the CDB no longer matches the set, so the reason is
             // NotInCommandSet and not NotOfThisUpdate.
             cdb[9] = 0x80;
             return Out(r, kEnclosure, Of(cdb), Piece(r.images.firmware, 0));
         },
         {R::NotInCommandSet, 0x3B}},
        {"WriteBufferFirstByteChanged",
         [](FirewallRig& r) {
             Bytes piece = Piece(r.images.firmware, 2048);
             piece[0] ^= 0x01;
             return WritePiece(r, 2048, piece);
         },
         {R::BytesDiffer, 2048}},
        {"WriteBufferMiddleByteChanged",
         [](FirewallRig& r) {
             Bytes piece = Piece(r.images.firmware, 2048);
             // The verdict counts from the start of the image, not of the piece: 2048 + 517 =
             // 2565.
             piece[517] ^= 0x80;
             return WritePiece(r, 2048, piece);
         },
         {R::BytesDiffer, 2048 + 517}},
        {"WriteBufferLastByteChanged",
         [](FirewallRig& r) {
             Bytes piece = Piece(r.images.firmware, 2048);
             // Adding 1 changes the byte whatever its value, as 0xFF wraps to 0.
             piece[1023] = static_cast<std::uint8_t>(piece[1023] + 1);
             return WritePiece(r, 2048, piece);
         },
         {R::BytesDiffer, 2048 + 1023}},
        {"WriteBufferOfTheClientsOwnImage",
         [](FirewallRig& r) { return WritePiece(r, 0, Bytes(1024, 0x5A)); },
         {R::BytesDiffer, 0}},
        {"WriteBufferImageBytesWhereTheUpdateWritesZeros",
         [](FirewallRig& r) { return WritePiece(r, 67584, Bytes(1024, 0x01)); },
         {R::BytesDiffer, 67584}},
        {"WriteBufferLoaderInNormalMode",
         [](FirewallRig& r) {
             return Out(r, kEnclosure, Of(WriteBufferCdb(0x06, 0, 0, 65536)), Bytes(65536, 0x4C));
         },
         {R::NotOfThisUpdate}},
        // SetNvram: other bytes, addresses and sub-codes.
        {"SetNvramFirstByteChanged",
         [](FirewallRig& r) { return SetBlock(r, [](Bytes& b) { b[0] ^= 1; }); },
         {R::NvramBytesChanged, 0}},
        {"SetNvramByteBeforeTheFlagChanged",
         [](FirewallRig& r) { return SetBlock(r, [](Bytes& b) { b[242] ^= 1; }); },
         {R::NvramBytesChanged, 242}},
        {"SetNvramFlagOfAnotherValue",
         [](FirewallRig& r) { return SetBlock(r, [](Bytes& b) { b[243] = 0x42; }); },
         {R::NvramBytesChanged, 243}},
        {"SetNvramLastByteChanged",
         [](FirewallRig& r) { return SetBlock(r, [](Bytes& b) { b[511] ^= 1; }); },
         {R::NvramBytesChanged, 511}},
        {"SetNvramAtAnotherAddress",
         [](FirewallRig& r) {
             // The expected reason concerns the request and not its bytes, so the address has to
             // be judged before the data is compared.
             return Out(r, kEnclosure, Of(SetNvramCdb(0x10000, 512, 1)), Zeros(512));
         },
         {R::NotOfThisUpdate}},
        {"SetNvramOfAnotherSubCode",
         [](FirewallRig& r) {
             return Out(r, kEnclosure, Of(SetNvramCdb(0x11000, 512, 2)), Zeros(512));
         },
         {R::NotOfThisUpdate}},
        {"SetNvramStartLoaderInNormalMode",
         [](FirewallRig& r) { return Out(r, kEnclosure, Of(SetNvramCdb(0, 0, 3)), {}); },
         {R::NotOfThisUpdate}},
        // Other paths.
        {"DataOutToAnotherEnclosure",
         [](FirewallRig& r) {
             // The same piece belongs to the update on kEnclosure, where the session is held; only
             // the path is wrong.
             return Out(r, kSecondEnclosure, Of(WriteBufferCdb(0x0E, 0, 0, 1024)),
                        Piece(r.images.firmware, 0));
         },
         {R::NotTheUpdatesPath}},
        {"PathTheDiskListDoesNotName",
         [](FirewallRig& r) { return In(r, "usbstor#/dev/sg9", Of(InquiryCdb(40)), 40); },
         {R::PathNotListed}},
        {"BlockNodeOfTheEnclosure",
         [](FirewallRig& r) { return In(r, "usbstor#/dev/sdb", Of(InquiryCdb(40)), 40); },
         {R::PathNotListed}},
        {"VendorReadToAnInternalDisk",
         [](FirewallRig& r) { return In(r, kInternalDisk, Of(BridgeInfoCdb()), 16); },
         {R::NotUsbMassStorage}},
        {"ReadBufferOfAnInternalDisk",
         [](FirewallRig& r) { return In(r, kInternalDisk, Of(ReadBufferCdb(3, 0, 0, 4)), 4); },
         {R::NotUsbMassStorage}},
        // Malformed and oversized requests.
        {"EmptyCdb",
         [](FirewallRig& r) { return r.Raw(kClient, kEnclosure, {}, true, 0, {}, 10u); },
         {R::Malformed}},
        {"CdbLongerThan16Bytes",
         [](FirewallRig& r) {
             // One byte over the limit of 16. The timeout is given because Raw does not look one
             // up for such a CDB.
             return r.Raw(kClient, kEnclosure, Bytes(17, 0x12), true, 40, {}, 10u);
         },
         {R::CdbTooLong, 17}},
        {"TransferBeyondTheBuffers",
         [](FirewallRig& r) { return In(r, kEnclosure, Of(GetNvramCdb(0, 65537)), 65537); },
         {R::TransferTooLong, 65537}},
        {"DataOutShorterThanItsTransfer",
         [](FirewallRig& r) {
             // Calls Raw directly, since Out would set the length to the 1000 bytes present; here
             // the request claims 1024.
             return r.Raw(kClient, kEnclosure, Of(WriteBufferCdb(0x0E, 0, 0, 1024)), false, 1024,
                          Zeros(1000));
         },
         {R::Malformed}},
        {"DataInWithData",
         [](FirewallRig& r) {
             return r.Raw(kClient, kEnclosure, Of(InquiryCdb(40)), true, 40, Zeros(40));
         },
         {R::Malformed}},
        {"TimeoutOfItsOwn",
         [](FirewallRig& r) {
             return r.Raw(kClient, kEnclosure, Of(InquiryCdb(40)), true, 40, {}, 3600u);
         },
         {R::TimeoutNotOfTheSet, 3600}},
    };
}

class RefusedRequestTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedRequestTest, IsRefusedWithItsReasonAndNothingIsSent) {
    FirewallRig rig;
    // Without the session the writes would be refused for want of one, and finer reasons such as
    // BytesDiffer would not be reached.
    ASSERT_TRUE(rig.clientIo.Hold(kEnclosure).held);
    // Gives the SetNvram cases a block to be compared with. It sends commands itself, so it must
    // come before the count below.
    rig.ReadWhatTheUpdateReads();
    const std::size_t before = rig.io.Exchanges().size();
    const std::vector<std::uint8_t> nvram = rig.bridge->nvram;

    const GuardedReply reply = GetParam().send(rig);

    EXPECT_EQ(reply.verdict, GetParam().expected) << DescribeRefusal(reply.verdict);
    EXPECT_FALSE(reply.carriedOut);
    // The count is taken at the simulated port, so it covers the second enclosure and the internal
    // disk as well.
    EXPECT_EQ(rig.io.Exchanges().size(), before);
    EXPECT_EQ(rig.bridge->nvram, nvram);
    // Raw opens a path and never closes it, so this checks that a refusal leaves no handle behind.
    EXPECT_EQ(rig.io.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedRequestTest, ::testing::ValuesIn(Cases()), CaseName{});

}  // namespace
