// The image's digest: SHA-256 as the platform's library computes it (the standard's test
// vectors, on both ports), the pinned digest's text, and the update writing only the image the
// build pins, refusing anything else before its first command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/UpdateRig.h"
#include "update/FirmwareImages.h"

namespace {

struct VectorCase {
    const char* name;
    std::string message;
    const char* digest;
};

class Sha256Vectors : public ::testing::TestWithParam<VectorCase> {};

// FIPS 180-4's examples (NIST's SHA-256 example values), the empty message among them.
TEST_P(Sha256Vectors, AreThoseOfTheStandard) {
    const VectorCase& c = GetParam();
    Sha256Digest digest{};
    ASSERT_TRUE(ComputeSha256(
        {reinterpret_cast<const std::uint8_t*>(c.message.data()), c.message.size()}, digest));
    EXPECT_EQ(Sha256Hex(digest), c.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, Sha256Vectors,
    ::testing::Values(
        VectorCase{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        VectorCase{"Abc", "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        VectorCase{"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                   "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        VectorCase{"MillionA", std::string(1000000, 'a'),
                   "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    CaseName());

TEST(PinnedDigestText, IsSixtyFourHexadecimalDigits) {
    const std::string lower(kTestImageSha256);
    std::string upper = lower;
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    ASSERT_TRUE(ParseSha256(lower).has_value());
    EXPECT_EQ(Sha256Hex(*ParseSha256(lower)), lower);
    EXPECT_EQ(ParseSha256(upper), ParseSha256(lower));
    for (const std::string& bad : {lower.substr(1), lower + "0", lower.substr(1) + "g",
                                   " " + lower.substr(1), std::string()}) {
        EXPECT_FALSE(ParseSha256(bad).has_value()) << '"' << bad << '"';
    }
}

// The test image's table pins the test image's digest, which the image has.
TEST(PinnedDigest, OfTheTestImageIsItsOwn) {
    const EmbeddedResourceStore store = ProgramResourceStore();
    EXPECT_EQ(PinnedImageDigest(store), ParseSha256(kTestImageSha256));
    EXPECT_EQ(CheckFirmwareImage(store), UpdateFailure{});
}

std::vector<std::uint8_t> Changed(std::vector<std::uint8_t> image, std::uint32_t at) {
    image[at] ^= 0x80;
    return image;
}

struct DigestCase {
    const char* name;
    std::vector<std::uint8_t> image;
    // The image the pin is the digest of; empty: no pin.
    std::vector<std::uint8_t> pinned;
    UpdateFailureReason reason;
};

class ImageDigestCheck : public ::testing::TestWithParam<DigestCase> {};

TEST_P(ImageDigestCheck, OnlyThePinnedImageIsWritten) {
    const DigestCase& c = GetParam();
    UpdateRig rig;
    const std::string pin = c.pinned.empty() ? std::string() : PinFor(c.pinned);
    std::vector<EmbeddedResource> table = {
        {"FW", "KVB760_FW", c.image.data(), static_cast<std::uint32_t>(c.image.size())}};
    if (!pin.empty()) {
        table.push_back(PinEntry(pin));
    }
    const EmbeddedResourceStore store(table);

    UpdateFailure failure;
    const int result = rig.UpdateBridge(failure, store);

    EXPECT_EQ(failure.reason, c.reason) << DescribeUpdateFailure(failure);
    EXPECT_EQ(CheckFirmwareImage(store).reason, c.reason);
    if (c.reason == UpdateFailureReason::None) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(rig.bridge->HoldsImage(c.image));
    } else {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(rig.io.Exchanges().empty());
    }
}

// A pin of another image stands for a build for use, which carries the maker's digest.
const std::vector<std::uint8_t> kTest = MakeTestImage();
const std::vector<std::uint8_t> kMaker = Changed(MakeTestImage(), 0);

INSTANTIATE_TEST_SUITE_P(
    Images, ImageDigestCheck,
    ::testing::Values(DigestCase{"TheRightImage", kMaker, kMaker, UpdateFailureReason::None},
                      DigestCase{"OneByteChanged", Changed(kMaker, 66559), kMaker,
                                 UpdateFailureReason::ImageDigest},
                      // A byte the read-back never compares is part of the digest all the same.
                      DigestCase{"OneUnverifiedByteChanged", Changed(kMaker, 600), kMaker,
                                 UpdateFailureReason::ImageDigest},
                      DigestCase{"OneByteShort",
                                 {kMaker.begin(), kMaker.end() - 1},
                                 kMaker,
                                 UpdateFailureReason::ImageDigest},
                      DigestCase{"TheTestImageInABuildForUse", kTest, kMaker,
                                 UpdateFailureReason::ImageDigest},
                      DigestCase{"NoPin", kMaker, {}, UpdateFailureReason::NoDigest}),
    CaseName());

TEST(ImageDigestWords, SayWhatIsWrong) {
    EXPECT_EQ(DescribeUpdateFailure({UpdateFailureReason::ImageDigest}),
              "the image does not match the expected digest");
    EXPECT_EQ(DescribeUpdateFailure({UpdateFailureReason::NoDigest}),
              "no expected digest for the image in this build");
}

}  // namespace
