// The traces of tests/traces/, as the build lists them (FW_TRACE_DIR, FW_TRACE_FILES set by
// fw_use_trace_folder), for the tests that play every one of them back.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

// The trace files' names, without their folder.
inline std::vector<std::string> TraceFiles() {
    std::vector<std::string> files;
    std::string_view names = FW_TRACE_FILES;
    while (!names.empty()) {
        const auto end = names.find('|');
        files.emplace_back(names.substr(0, end));
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    }
    return files;
}

inline std::string TracePath(const std::string& file) {
    return std::string(FW_TRACE_DIR) + "/" + file;
}

// Names a case after its trace file, without the extension, as a test name may be written.
struct TraceCaseName {
    std::string operator()(const ::testing::TestParamInfo<std::string>& instance) const {
        std::string name = instance.param.substr(0, instance.param.rfind('.'));
        for (char& c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                c = '_';
            }
        }
        return name;
    }
};
