// The resource port on this very program, which carries the generated test image, and with
// the loader failing; and the resources of the real program file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win32/Win32ResourceStore.h"

namespace {

std::vector<std::uint8_t> ReadFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* file = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        }
        std::fclose(file);
    }
    return bytes;
}

TEST(Win32ResourceStore, FindsTheEmbeddedImageByteForByte) {
    const std::vector<std::uint8_t> image = ReadFile(FW_TEST_IMAGE_FILE);
    ASSERT_EQ(image.size(), 67072u);
    const ResourceData data = Win32ResourceStore().Find("FW", "KVB760_FW");
    ASSERT_TRUE(data.found);
    ASSERT_NE(data.bytes, nullptr);
    ASSERT_EQ(data.size, 67072u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), data.bytes));
}

TEST(Win32ResourceStore, AnAbsentNameOrTypeIsNotFound) {
    const Win32ResourceStore store;
    for (const auto& [type, name] :
         {std::pair{"FW", "KVB760_ROM0_MFG"}, std::pair{"RCDATA", "KVB760_FW"}}) {
        const ResourceData data = store.Find(type, name);
        EXPECT_FALSE(data.found) << type << "/" << name;
        EXPECT_EQ(data.bytes, nullptr);
        EXPECT_EQ(data.size, 0u);
    }
}

// The loader's steps, with one of them failing.
struct Loader {
    static inline bool loadFails = false, lockFails = false;
    static inline HMODULE findModule = reinterpret_cast<HMODULE>(1);
    static HRSRC WINAPI Find(HMODULE module, LPCSTR name, LPCSTR type) {
        findModule = module;
        return ::FindResourceA(module, name, type);
    }
    static HGLOBAL WINAPI Load(HMODULE module, HRSRC resource) {
        return loadFails ? nullptr : ::LoadResource(module, resource);
    }
    static LPVOID WINAPI Lock(HGLOBAL data) { return lockFails ? nullptr : ::LockResource(data); }
};

TEST(Win32ResourceStore, DataThatCannotBeReachedIsFoundWithoutBytesOrSize) {
    const ResourceCalls calls{&Loader::Find, &::SizeofResource, &Loader::Load, &Loader::Lock};
    for (const auto& [load, lock] : {std::pair{true, false}, std::pair{false, true}}) {
        Loader::loadFails = load;
        Loader::lockFails = lock;
        const ResourceData data = Win32ResourceStore(calls).Find("FW", "KVB760_FW");
        EXPECT_TRUE(data.found);
        EXPECT_EQ(data.bytes, nullptr);
        EXPECT_EQ(data.size, 0u);
    }
    EXPECT_EQ(Loader::findModule, nullptr);  // the module that created the process
}

#ifndef FW_NO_PROGRAM_FILE
// The program file itself, loaded as data.
class ProgramFile : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExA(FW_PROGRAM_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << FW_PROGRAM_FILE;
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
        return std::string(bytes, SizeofResource(module_, resource));
    }
    HMODULE module_ = nullptr;
};

TEST_F(ProgramFile, ManifestAsksForAdministratorAndTheClassicControls) {
    const std::string manifest = Resource(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    for (const char* part :
         {R"(name="RunAsAdmin")", R"(version="1.0.0.0")", R"(processorArchitecture="X86")",
          R"(level="requireAdministrator")", R"(uiAccess="false")"}) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
}

TEST_F(ProgramFile, CarriesTheConfiguredImageOrNone) {
    bool found = false;
    const std::string image = Resource("KVB760_FW", "FW", &found);
    const std::string configured = FW_PROGRAM_IMAGE;
    if (configured.empty()) {
        EXPECT_FALSE(found);
    } else {
        const std::vector<std::uint8_t> expected = ReadFile(configured.c_str());
        EXPECT_EQ(image, std::string(expected.begin(), expected.end()));
    }
    EXPECT_FALSE(Resource("KVB760_ROM0_MFG", "FW", &found).size() > 0 || found);
}

#endif

}  // namespace
