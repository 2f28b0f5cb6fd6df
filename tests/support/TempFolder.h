// A folder of the running test's own in the temporary folder, removed with all it holds, and
// the state of a file, to show that something refused left it alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class TempFolder {
public:
    TempFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("fwtool-") + test->test_suite_name() + "." + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = std::filesystem::temp_directory_path() / name;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // A file with `text`, last written long ago: a write to it shows in its time too.
    std::string File(const std::string& name, const std::string& text) const {
        const std::string path = *this / name;
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
        return path;
    }

private:
    std::filesystem::path path_;
};

struct FileState {
    bool exists = false;
    std::string bytes;
    std::filesystem::file_time_type written;

    static FileState Of(const std::string& path) {
        FileState state;
        std::error_code error;
        state.written = std::filesystem::last_write_time(path, error);
        state.exists = !error;
        if (std::filesystem::is_regular_file(path, error)) {
            std::ifstream in(path, std::ios::binary);
            state.bytes.assign(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
        return state;
    }
    bool operator==(const FileState&) const = default;
};

inline void PrintTo(const FileState& state, std::ostream* out) {
    *out << (state.exists ? "\"" + state.bytes + "\"" : std::string("(none)"));
}
