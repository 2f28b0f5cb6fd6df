// The files of the built programs, fwupdate.exe, fwupdate-demo.exe and fwupdate-cli.exe, as
// Windows and its Explorer see them: manifest, icon, version information, no symbols, and the image
// the program carries.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/win32/FileBytes.h"
#include "win32/resources/ResourceIds.h"

namespace {

struct Program {
    const char* testName;
    const char* path;
    const char* executionLevel;  // of the manifest
    const char* assembly;        // the manifest's assembly name
    const char* description;     // a part of the version information's FileDescription
    const char* fileName;        // the version information's OriginalFilename
    bool carriesImage;           // the configured firmware image, as a resource
    bool dpiAware;               // a window that scales itself (the console is Windows')
};

const Program kPrograms[] = {
    {"Program", FW_PROGRAM_FILE, "requireAdministrator", "RunAsAdmin", FW_PROGRAM_DESCRIPTION,
     "fwupdate.exe", true, true},
    {"Demo", FW_DEMO_FILE, "asInvoker", "KorvantFwUpdateDemo", "demo over simulated enclosures",
     "fwupdate-demo.exe", false, true},
    {"CommandLine", FW_CLI_FILE, "asInvoker", "KorvantFwUpdateCli", "command-line program",
     "fwupdate-cli.exe", true, false},
};

// The pictures the icon is made of, in the order of its entries, and their sizes: what Explorer,
// the task bar and the title bar ask for at 100 to 250 % display scale.
const char* const kIconPictures[] = {FW_ICON_PICTURES};
constexpr unsigned kIconSides[] = {16, 20, 24, 32, 40, 48, 128};
static_assert(std::size(kIconPictures) == std::size(kIconSides));

// A program file loaded as data.
class ProgramFile : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(GetParam().path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << GetParam().path;
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    std::string Resource(LPCSTR name, LPCSTR type, bool* found = nullptr) const {
        const HRSRC resource = FindResourceA(module_, name, type);
        if (found != nullptr) {
            *found = resource != nullptr;
        }
        if (resource == nullptr) {
            return {};
        }
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module_, resource)));
        return bytes == nullptr ? std::string()
                                : std::string(bytes, SizeofResource(module_, resource));
    }
    HMODULE module_ = nullptr;
};

TEST_P(ProgramFile, ManifestAsksForItsExecutionLevelTheClassicControlsAndItsDpiAwareness) {
    const std::string manifest = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    const std::string level = std::string("level=\"") + GetParam().executionLevel + "\"";
    const std::string name = std::string("name=\"") + GetParam().assembly + "\"";
    for (const std::string& part :
         {name, std::string(R"(version="1.0.0.0")"), std::string(R"(processorArchitecture="X86")"),
          level, std::string(R"(uiAccess="false")")}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
    // The windows scale themselves on every monitor: Windows must not stretch them.
    const bool perMonitor =
        manifest.find(">PerMonitorV2, System</dpiAwareness>") != std::string::npos &&
        manifest.find(">true</dpiAware>") != std::string::npos;
    EXPECT_EQ(perMonitor, GetParam().dpiAware);
}

// The icon group lists one entry per picture, of its size; each entry is that picture as it
// stands, and Windows loads the icon at the sizes it asks for.
TEST_P(ProgramFile, CarriesThePackagedIcon) {
    bool found = false;
    const std::string group = Resource(MAKEINTRESOURCEA(FW_PROGRAM_ICON_ID), MAKEINTRESOURCEA(14),
                                       &found);  // RT_GROUP_ICON
    ASSERT_TRUE(found);
    constexpr std::size_t kHeader = 6, kEntry = 14;  // GRPICONDIR, GRPICONDIRENTRY
    ASSERT_GE(group.size(), kHeader);
    const auto word = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<std::uint8_t>(group[at]) |
                                     static_cast<std::uint8_t>(group[at + 1]) << 8);
    };
    const std::size_t count = word(4);
    ASSERT_EQ(count, std::size(kIconPictures));
    ASSERT_EQ(group.size(), kHeader + kEntry * count);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kIconPictures[i]);
        const std::size_t at = kHeader + kEntry * i;
        EXPECT_EQ(static_cast<std::uint8_t>(group[at]), kIconSides[i]);      // width
        EXPECT_EQ(static_cast<std::uint8_t>(group[at + 1]), kIconSides[i]);  // height
        const std::vector<std::uint8_t> picture = ReadFileBytes(kIconPictures[i]);
        ASSERT_FALSE(picture.empty());
        const std::string entry = Resource(MAKEINTRESOURCEA(word(at + 12)),
                                           MAKEINTRESOURCEA(3));  // RT_ICON
        EXPECT_EQ(entry, std::string(picture.begin(), picture.end()));
    }
    for (const int side : {16, 32, 48}) {
        const HANDLE icon =
            LoadImageA(module_, MAKEINTRESOURCEA(FW_PROGRAM_ICON_ID), IMAGE_ICON, side, side, 0);
        EXPECT_NE(icon, nullptr) << side;
        if (icon != nullptr) {
            DestroyIcon(static_cast<HICON>(icon));
        }
    }
}

// The version information Explorer shows on the file's details.
TEST_P(ProgramFile, CarriesItsVersionInformation) {
    const DWORD size = GetFileVersionInfoSizeA(GetParam().path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(GetParam().path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const auto text = [&](const char* name) {
        char* value = nullptr;
        UINT chars = 0;
        const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) ||
            value == nullptr) {
            return std::string("(none)");
        }
        return std::string(value);
    };
    EXPECT_EQ(text("FileVersion"), "1.0.0.0");
    EXPECT_EQ(text("ProductName"), FW_PRODUCT_NAME);
    EXPECT_NE(text("FileDescription").find(GetParam().description), std::string::npos)
        << text("FileDescription");
    EXPECT_EQ(text("OriginalFilename"), GetParam().fileName);
}

// A release build is stripped: no symbol table and no debugging sections.
TEST_P(ProgramFile, CarriesNoSymbols) {
#ifdef FW_RELEASE_BUILD
    const std::vector<std::uint8_t> file = ReadFileBytes(GetParam().path);
    constexpr std::size_t kPeOffsetAt = 0x3C, kCoffHeader = 20, kSectionHeader = 40;
    ASSERT_GT(file.size(), kPeOffsetAt + 4);
    const auto dword = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, file.data() + at, sizeof(value));
        return value;
    };
    const std::size_t pe = dword(kPeOffsetAt);
    ASSERT_LE(pe + 4 + kCoffHeader, file.size());
    ASSERT_EQ(std::memcmp(file.data() + pe, "PE\0\0", 4), 0);
    const std::size_t coff = pe + 4;
    EXPECT_EQ(dword(coff + 8), 0u) << "PointerToSymbolTable";
    EXPECT_EQ(dword(coff + 12), 0u) << "NumberOfSymbols";
    const std::size_t sections = file[coff + 2] | file[coff + 3] << 8;
    const std::size_t optionalHeader = file[coff + 16] | file[coff + 17] << 8;
    const std::size_t table = coff + kCoffHeader + optionalHeader;
    ASSERT_LE(table + sections * kSectionHeader, file.size());
    for (std::size_t i = 0; i < sections; ++i) {
        const std::string name(
            reinterpret_cast<const char*>(file.data() + table + i * kSectionHeader), 8);
        // A long section name (".debug_info") is "/N", an offset into the symbols' strings.
        EXPECT_TRUE(name.rfind(".debug", 0) != 0 && name[0] != '/') << name.c_str();
    }
#else
    GTEST_SKIP() << "a debug build keeps its symbols";
#endif
}

// The program carries the image given at configure time, or none (the demo carries the test
// image in its code); neither carries the loader.
TEST_P(ProgramFile, CarriesTheConfiguredImageOrNone) {
    bool found = false;
    const std::string image = Resource("KVB760_FW", "FW", &found);
    const std::string configured = GetParam().carriesImage ? FW_PROGRAM_IMAGE : "";
    if (configured.empty()) {
        EXPECT_FALSE(found);
    } else {
        const std::vector<std::uint8_t> expected = ReadFileBytes(configured.c_str());
        EXPECT_EQ(image, std::string(expected.begin(), expected.end()));
    }
    Resource("KVB760_ROM0_MFG", "FW", &found);
    EXPECT_FALSE(found);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramFile, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& program) {
                             return std::string(program.param.testName);
                         });

}  // namespace
