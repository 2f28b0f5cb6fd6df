// The resource port on this very program, which carries the generated test image, and with
// the loader failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/win32/FileBytes.h"
#include "win32/Win32ResourceStore.h"

namespace {

// Looks resources up in the running test program, first through the system's own calls, then
// through a ResourceCalls table in which Load or Lock can fail. Three results are told apart:
// found with bytes and size, not found, and found but without bytes.
TEST(Win32ResourceStore, FindsTheEmbeddedImageByteForByte) {
    const std::vector<std::uint8_t> image = ReadFileBytes(FW_TEST_IMAGE_FILE);
    ASSERT_EQ(image.size(), 67072u);
    const ResourceData data = Win32ResourceStore().Find("FW", "KVB760_FW");
    ASSERT_TRUE(data.found);
    ASSERT_NE(data.bytes, nullptr);
    ASSERT_EQ(data.size, 67072u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), data.bytes));
}

TEST(Win32ResourceStore, AnAbsentNameOrTypeIsNotFound) {
    const Win32ResourceStore store;
    // The second pair uses a name that does exist, but under FW, so type and name have to match
    // together.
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
    // Static because the table holds plain function pointers, which carry no object; the test sets
    // both switches before each lookup.
    static inline bool loadFails = false, lockFails = false;
    // Starts as a non-null value, so the null seen at the end must have been passed by the store.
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
    // SizeofResource is the real one and still reports the true size, so the zero expected below
    // has to come from the store.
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

}  // namespace
