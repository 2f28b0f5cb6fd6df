// --image FILE: the update writes the image in FILE instead of the carried one, held to the
// digest the program pins; any file that is not that image is refused, naming it, before
// anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CliRig.h"
#include "support/CaseName.h"
#include "support/UpdateRig.h"
#include "update/ImageFileStore.h"

namespace {

constexpr const char* kFile = "/home/user/kvb760.bin";
const std::string kRefused =
    std::string("Nothing was written: cannot update: the image file ") + kFile + " ";

struct ImageCase {
    const char* name;
    void (*arrange)(CliRig& rig);
    ExitCode code;
    std::string outcome;  // the start of the outcome line
};

class ImageOption : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageOption, WritesOnlyTheImageOfThePinnedDigest) {
    const ImageCase& c = GetParam();
    CliRig rig;
    const std::shared_ptr<SimBridge> bridge = rig.Enclosure();
    c.arrange(rig);

    EXPECT_EQ(rig.Run({"update", "--yes", "--image", kFile}), Code(c.code));

    // The outcome is standard output's one line, and on standard error too.
    const std::string& out = rig.console.out;
    EXPECT_EQ(out.substr(0, c.outcome.size()), c.outcome) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(rig.console.err.find(out), std::string::npos) << rig.console.err;
    if (c.code == ExitCode::Success) {
        EXPECT_NE(rig.console.err.find(std::string("About to write the firmware image in ") +
                                       kFile + " (67072 bytes"),
                  std::string::npos)
            << rig.console.err;
        EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
    } else {
        EXPECT_TRUE(out.ends_with(".\n")) << out;
        EXPECT_EQ(rig.Writes(), 0);
    }
    EXPECT_EQ(rig.imageFiles.Reads(), 1);
}

std::vector<std::uint8_t> Changed(std::uint32_t at) {
    std::vector<std::uint8_t> image = EmbeddedTestImage();
    image[at] ^= 0x01;
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageOption,
    ::testing::Values(
        ImageCase{"ThePinnedImage", [](CliRig& r) { r.imageFiles.Put(kFile, EmbeddedTestImage()); },
                  ExitCode::Success, "Updated: "},
        ImageCase{"OneByteChanged", [](CliRig& r) { r.imageFiles.Put(kFile, Changed(100)); },
                  ExitCode::Failure,
                  kRefused + "does not match the expected digest (its SHA-256 is "},
        ImageCase{"Missing", [](CliRig&) {}, ExitCode::Failure, kRefused + "does not exist.\n"},
        ImageCase{
            "RefusedByThePlatform",
            [](CliRig& r) { r.imageFiles.Refuse(kFile, "cannot be read (Permission denied)"); },
            ExitCode::Failure, kRefused + "cannot be read (Permission denied).\n"},
        ImageCase{"Short",
                  [](CliRig& r) {
                      std::vector<std::uint8_t> image = EmbeddedTestImage();
                      image.resize(60000);
                      r.imageFiles.Put(kFile, image);
                  },
                  ExitCode::Failure,
                  kRefused + "is 60000 bytes; an image is 66560 to 524288 bytes.\n"}),
    CaseName());

// A build that pins no digest takes no image file at all.
TEST(ImageOptionWithoutPin, IsRefusedUnread) {
    CliRig rig;
    rig.Enclosure();
    EmbeddedResourceStore empty{std::span<const EmbeddedResource>{}};
    rig.resources = &empty;
    rig.imageFiles.Put(kFile, EmbeddedTestImage());
    EXPECT_EQ(rig.Run({"update", "--yes", "--image", kFile}), Code(ExitCode::Failure));
    EXPECT_EQ(rig.console.out, kRefused +
                                   "was not read: this build pins no digest for the image, so it "
                                   "takes no image file.\n");
    EXPECT_EQ(rig.console.err, rig.console.out);
    EXPECT_EQ(rig.imageFiles.Reads(), 0);
    EXPECT_EQ(rig.Writes(), 0);
}

// What the person reads before the update names where the image comes from: the program, or
// the installed file of a build that carries only the image's digest.
TEST(ImageSource, IsNamedBeforeTheUpdate) {
    constexpr const char* kInstalled = "/usr/lib/firmware/korvant/kvb760.bin";
    const std::string pin(kTestImageSha256);
    const EmbeddedResource table[] = {PinEntry(pin)};
    const EmbeddedResourceStore pinOnly(table);
    for (const bool carried : {true, false}) {
        SCOPED_TRACE(carried ? "carried" : "installed");
        CliRig rig;
        const std::shared_ptr<SimBridge> bridge = rig.Enclosure();
        rig.imageFiles.Put(kInstalled, EmbeddedTestImage());
        ImageFileStore store(carried ? static_cast<const ResourceStore&>(rig.images) : pinOnly,
                             rig.imageFiles, kInstalled, ImageFileUse::WhereNotCarried);
        rig.resources = &store;
        EXPECT_EQ(rig.Run({"update", "--yes"}), Code(ExitCode::Success));
        const std::string source =
            carried ? "this program carries" : std::string("in ") + kInstalled;
        EXPECT_NE(
            rig.console.err.find("About to write the firmware image " + source + " (67072 bytes"),
            std::string::npos)
            << rig.console.err;
        EXPECT_TRUE(bridge->HoldsImage(EmbeddedTestImage()));
        EXPECT_EQ(rig.imageFiles.Reads(), carried ? 0 : 1);
    }
}

}  // namespace
