// The installed image file on the Linux port, in a temporary folder: the file is served only
// when it is a regular file the reading user may read, of a size within the bounds and of the
// pinned digest; otherwise the reason names the file and what is wrong. As root the files are
// read with the rights of another user, as a root program run through sudo reads a path its
// user gave.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <vector>

#include "linux/image/LinuxImageFiles.h"
#include "resources/EmbeddedResources.h"
#include "resources/TestImage.h"
#include "support/CaseName.h"
#include "support/ImageLookupExpectation.h"
#include "support/TempFolder.h"
#include "update/FirmwareDownload.h"
#include "update/ImageDigest.h"
#include "update/ImageFileStore.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

std::vector<std::uint8_t> Image(std::uint32_t size = kTestImageSize) {
    std::vector<std::uint8_t> image(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        image[i] = TestImageByte(i);
    }
    return image;
}

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The reader of the tests: as root, with another user's rights; otherwise the test's own.
LinuxImageFiles TestReader() {
    if (::geteuid() == 0) {
        return LinuxImageFiles(UserRights{kOtherUser, kOtherUser, {kOtherUser}});
    }
    return LinuxImageFiles();
}

struct LookupCase {
    const char* name;
    // Makes what the path names, in `folder`; returns the path looked at.
    std::function<std::string(const TempFolder& folder)> arrange;
    const char* problem = nullptr;  // how the reason goes on after the file's name; null: served
};

class ImageFileLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ImageFileLookup, ServesOnlyAReadableFileOfThePinnedDigest) {
    const LookupCase& c = GetParam();
    const TempFolder folder;
    const std::vector<std::uint8_t> image = Image();
    Sha256Digest digest{};
    ASSERT_TRUE(ComputeSha256(image, digest));
    const std::string pin = Sha256Hex(digest);
    const EmbeddedResource table[] = {{"FW", kImageDigestResourceName,
                                       reinterpret_cast<const std::uint8_t*>(pin.data()),
                                       static_cast<std::uint32_t>(pin.size())}};
    const EmbeddedResourceStore carried(table);
    const std::string path = c.arrange(folder);
    const LinuxImageFiles reader = TestReader();
    const ImageFileStore store(carried, reader, path, ImageFileUse::WhereNotCarried);

    const ResourceData found = store.Find("FW", "KVB760_FW");
    // A folder closed by the case is opened again, so that the test's folder can go.
    std::error_code ignored;
    fs::permissions(folder / "closed", fs::perms::owner_all, fs::perm_options::add, ignored);
    ExpectLookedUp(found, path, c.problem, image);
    // Asked again, the store answers as it did, without reading the file again.
    EXPECT_EQ(store.Find("FW", "KVB760_FW").bytes, found.bytes);
}

std::string Named(const TempFolder& folder, const std::vector<std::uint8_t>& bytes,
                  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read) {
    const std::string path = folder / "kvb760.bin";
    Write(path, bytes);
    fs::permissions(path, perms);
    return path;
}

std::string LinkTo(const TempFolder& folder, const std::string& target) {
    const std::string link = folder / "link.bin";
    fs::create_symlink(target, link);
    return link;
}

std::vector<std::uint8_t> OneByteChanged() {
    std::vector<std::uint8_t> image = Image();
    image[40000] ^= 0x01;
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageFileLookup,
    ::testing::Values(
        LookupCase{"Right", [](const TempFolder& f) { return Named(f, Image()); }},
        LookupCase{"Missing", [](const TempFolder& f) { return f / "kvb760.bin"; },
                   "does not exist"},
        LookupCase{"Short", [](const TempFolder& f) { return Named(f, Image(1000)); },
                   "is 1000 bytes; an image is 66560 to 524288 bytes"},
        LookupCase{"OneByteShort",
                   [](const TempFolder& f) { return Named(f, Image(kImageDownloadLength - 1)); },
                   "is 66559 bytes; an image is 66560 to 524288 bytes"},
        LookupCase{"LargerThanTheImageBuffer",
                   [](const TempFolder& f) { return Named(f, Image(kImageBufferSize + 1)); },
                   "is 524289 bytes, more than 524288"},
        LookupCase{"OneByteChanged", [](const TempFolder& f) { return Named(f, OneByteChanged()); },
                   "does not match the expected digest (its SHA-256 is "},
        LookupCase{"Directory",
                   [](const TempFolder& f) {
                       fs::create_directory(f / "kvb760.bin");
                       return f / "kvb760.bin";
                   },
                   "is a directory"},
        LookupCase{"LinkToTheImage",
                   [](const TempFolder& f) { return LinkTo(f, Named(f, Image())); }},
        LookupCase{"DanglingLink", [](const TempFolder& f) { return LinkTo(f, f / "nowhere.bin"); },
                   "does not exist"},
        LookupCase{"Unreadable",
                   [](const TempFolder& f) { return Named(f, Image(), fs::perms::none); },
                   "cannot be read (Permission denied)"},
        LookupCase{
            "LinkToAnUnreadableFile",
            [](const TempFolder& f) { return LinkTo(f, Named(f, Image(), fs::perms::none)); },
            "cannot be read (Permission denied)"},
        LookupCase{"LinkIntoAClosedFolder",
                   [](const TempFolder& f) {
                       const std::string closed = f / "closed";
                       fs::create_directory(closed);
                       Write(closed + "/kvb760.bin", Image());
                       fs::permissions(closed, fs::perms::none);
                       return LinkTo(f, closed + "/kvb760.bin");
                   },
                   "cannot be read (Permission denied)"},
        // Neither is opened for reading: a pipe would block the open, a device could act on it.
        LookupCase{"Pipe",
                   [](const TempFolder& f) {
                       const std::string pipe = f / "kvb760.bin";
                       EXPECT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
                       return pipe;
                   },
                   "is not a regular file"},
        LookupCase{"DeviceNode", [](const TempFolder&) { return std::string("/dev/null"); },
                   "is not a regular file"}),
    CaseName());

// A root program run through sudo reads a path its user gave with that user's rights: a link
// to a file only root may read is refused, the user's own file is read.
TEST(InvokingUserImageFile, IsReadWithTheUsersRights) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to read as another user";
    }
    const TempFolder folder;
    const std::string secret = Named(folder, Image(), fs::perms::owner_read);
    const std::string link = LinkTo(folder, secret);
    const std::string open = folder / "open.bin";
    Write(open, Image());
    ASSERT_EQ(::setenv("SUDO_UID", "65534", 1), 0);
    ASSERT_EQ(::setenv("SUDO_GID", "65534", 1), 0);
    const LinuxImageFiles reader(ImageFileRights::InvokingUser);
    std::vector<std::uint8_t> buffer(kImageBufferSize);

    const ImageFileRead refused = reader.Read(link, buffer);
    const ImageFileRead read = reader.Read(open, buffer);
    (void)::unsetenv("SUDO_UID");
    (void)::unsetenv("SUDO_GID");

    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problem, "cannot be read (Permission denied)");
    EXPECT_TRUE(read.ok) << read.problem;
    EXPECT_EQ(read.size, kTestImageSize);
    // With the program's own rights, root reads the secret: the refusal above was the user's.
    EXPECT_TRUE(LinuxImageFiles().Read(link, buffer).ok);
}

}  // namespace
