// The Windows console port tells one file behind standard output and error from two, so that
// the outcome of a run redirected to one file is written there once.
#include <gtest/gtest.h>

#include <string>

#include "app/cli/win32/Win32Console.h"

namespace {

// Standard output and error set to `out` and `err` for the test's length.
class StandardHandles {
public:
    StandardHandles(HANDLE out, HANDLE err)
        : out_(::GetStdHandle(STD_OUTPUT_HANDLE)), err_(::GetStdHandle(STD_ERROR_HANDLE)) {
        ::SetStdHandle(STD_OUTPUT_HANDLE, out);
        ::SetStdHandle(STD_ERROR_HANDLE, err);
    }
    ~StandardHandles() {
        ::SetStdHandle(STD_OUTPUT_HANDLE, out_);
        ::SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;

private:
    HANDLE out_;
    HANDLE err_;
};

std::string TempName(const char* leaf) {
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + leaf + std::to_string(::GetCurrentProcessId());
}

HANDLE OpenTempFile(const std::string& name) {
    return ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

TEST(Win32OutputStreams, OneFileIsToldFromTwo) {
    const HANDLE log = OpenTempFile(TempName("fwcli-log-"));
    const HANDLE other = OpenTempFile(TempName("fwcli-other-"));
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    {
        const StandardHandles both(log, log);  // > log 2>&1
        EXPECT_TRUE(Win32Console().OutputIsError());
    }
    {
        const StandardHandles two(log, other);  // > log 2> other
        EXPECT_FALSE(Win32Console().OutputIsError());
    }
    ::CloseHandle(log);
    ::CloseHandle(other);
}

}  // namespace
