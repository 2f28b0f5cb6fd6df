// The image file on the Windows port, in a temporary folder: served only when it is a file of
// a size within the bounds and of the pinned digest, which this test program carries as the
// resource script's FW / KVB760_FW_SHA256, as the programs do; otherwise the reason names the
// file and what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "resources/TestImage.h"
#include "support/CaseName.h"
#include "support/ImageLookupExpectation.h"
#include "update/FirmwareDownload.h"
#include "update/ImageDigest.h"
#include "update/ImageFileStore.h"
#include "win32/Win32ImageFiles.h"
#include "win32/Win32ResourceStore.h"

namespace {

namespace fs = std::filesystem;

// Writes images and odd paths to disk and asks ImageFileStore for the firmware, expecting either
// the exact bytes or a reason. Image() makes the right bytes, Folder gives them a place, and a
// LookupCase turns both into one path. The store reads that path through Win32ImageFiles and takes
// the pinned digest from Win32ResourceStore. Two separate tests check the pin itself and the path
// InstalledImagePath gives.
std::vector<std::uint8_t> Image(std::uint32_t size = kTestImageSize) {
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        image[i] = TestImageByte(i);
    }
    return image;
}

// A folder of the running test's own, removed with what it holds.
class Folder {
public:
    // The name comes from the running test, so a Folder can be made only inside one:
    // current_test_info() is null elsewhere. What an interrupted run left under the same name is
    // removed first.
    Folder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("fwtool-") + test->name();
        for (char& c : name) {
            // A parameterised test's name holds a slash, as in
            // ServesOnlyAFileOfThePinnedDigest/Short, which would otherwise make a nested folder.
            c = c == '/' ? '_' : c;
        }
        path_ = fs::temp_directory_path() / name;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
        // Unlike the removal, this throws on failure, so no test goes on without its folder.
        fs::create_directories(path_);
    }
    ~Folder() {
        // An exception leaving a destructor would end the program, hence the overload that reports
        // through an error code.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder while the first object still uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string File(const std::vector<std::uint8_t>& bytes) const {
        const std::string path = *this / kInstalledImageName;
        // Binary mode keeps line feed bytes from being expanded, which would change size and
        // digest. The temporary stream closes at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    fs::path path_;
};

TEST(Win32PinnedDigest, IsTheResourceScriptsSixtyFourDigits) {
    const Win32ResourceStore store;
    const ResourceData pin = store.Find("FW", kImageDigestResourceName);
    ASSERT_TRUE(pin.found);
    ASSERT_NE(pin.bytes, nullptr);
    // Built from pointer and size, as resource data need not end in a null; a surplus byte would
    // fail the comparison too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pin.bytes), pin.size), kTestImageSha256);
    EXPECT_EQ(PinnedImageDigest(store), ParseSha256(kTestImageSha256));
}

TEST(Win32InstalledImagePath, IsBesideTheProgramFile) {
    char module[MAX_PATH] = {};
    ASSERT_NE(::GetModuleFileNameA(nullptr, module, MAX_PATH), 0u);
    const std::string program(module);
    const std::string expected =
        program.substr(0, program.find_last_of("\\/") + 1) + kInstalledImageName;
    EXPECT_EQ(InstalledImagePath(), expected);
}

struct LookupCase {
    const char* name;
    // Called in the test body with that test's folder; it creates what the case needs and returns
    // the path to look up.
    std::function<std::string(const Folder& folder)> arrange;
    const char* problem = nullptr;  // how the reason goes on after the file's name; null: served
};

class Win32ImageFileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Win32ImageFileLookup, ServesOnlyAFileOfThePinnedDigest) {
    const LookupCase& c = GetParam();
    const Folder folder;
    const std::string path = c.arrange(folder);
    const Win32ResourceStore carried;  // pins the test image's digest, carries its image too
    const Win32ImageFiles files;
    // The carried store holds the right image too, so a refused file that fell back on it would
    // show up as served.
    const ImageFileStore store(carried, files, path, ImageFileUse::Instead);

    ExpectLookedUp(store.Find("FW", "KVB760_FW"), path, c.problem, Image());
}

std::vector<std::uint8_t> OneByteChanged() {
    std::vector<std::uint8_t> image = Image();
    // One flipped bit leaves the size as it was, so the file passes the bounds and only the digest
    // can refuse it.
    image[40000] ^= 0x01;
    return image;
}

// The sizes lie on either side of the bounds: 1000 is below 66560, and kImageBufferSize + 1 is
// 524289, one too many. No case creates com1.bin, yet the reason expected is not a missing file:
// the device name counts even in a folder and with an extension.
INSTANTIATE_TEST_SUITE_P(
    Files, Win32ImageFileLookup,
    ::testing::Values(
        LookupCase{"Right", [](const Folder& f) { return f.File(Image()); }},
        LookupCase{"Missing", [](const Folder& f) { return f / "kvb760.bin"; }, "does not exist"},
        LookupCase{"MissingFolder", [](const Folder& f) { return f / "none\\kvb760.bin"; },
                   "does not exist"},
        LookupCase{"Short", [](const Folder& f) { return f.File(Image(1000)); },
                   "is 1000 bytes; an image is 66560 to 524288 bytes"},
        LookupCase{"LargerThanTheImageBuffer",
                   [](const Folder& f) { return f.File(Image(kImageBufferSize + 1)); },
                   "is 524289 bytes, more than 524288"},
        LookupCase{"OneByteChanged", [](const Folder& f) { return f.File(OneByteChanged()); },
                   "does not match the expected digest (its SHA-256 is "},
        LookupCase{"Directory",
                   [](const Folder& f) {
                       fs::create_directory(f / "kvb760.bin");
                       return f / "kvb760.bin";
                   },
                   "is a directory"},
        LookupCase{"Device", [](const Folder&) { return std::string("NUL"); },
                   "is not a regular file"},
        LookupCase{"SerialPortInAFolder", [](const Folder& f) { return f / "com1.bin"; },
                   "is not a regular file"},
        LookupCase{"RawDisk", [](const Folder&) { return std::string("\\\\.\\PhysicalDrive0"); },
                   "is not a regular file"}),
    CaseName());

}  // namespace
