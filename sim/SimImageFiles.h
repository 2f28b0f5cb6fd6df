// Image files by path, as a test lays them out: each holds bytes, or the problem the platform
// would report for it. A path that holds nothing does not exist.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ImageFile.h"

class SimImageFiles : public ImageFiles {
public:
    void Put(const std::string& path, std::vector<std::uint8_t> bytes) {
        files_[path] = {std::move(bytes), {}};
    }
    void Refuse(const std::string& path, std::string problem) {
        files_[path] = {{}, std::move(problem)};
    }
    // How many times a file was read.
    int Reads() const { return reads_; }

    ImageFileRead Read(const std::string& path, std::span<std::uint8_t> buffer) const override {
        ++reads_;
        ImageFileRead read;
        const auto found = files_.find(path);
        if (found == files_.end()) {
            read.problem = "does not exist";
        } else if (!found->second.problem.empty()) {
            read.problem = found->second.problem;
        } else if (found->second.bytes.size() > buffer.size()) {
            read.problem = "is " + std::to_string(found->second.bytes.size()) +
                           " bytes, more than " + std::to_string(buffer.size());
        } else {
            std::copy(found->second.bytes.begin(), found->second.bytes.end(), buffer.begin());
            read.ok = true;
            read.size = static_cast<std::uint32_t>(found->second.bytes.size());
        }
        return read;
    }

private:
    struct File {
        std::vector<std::uint8_t> bytes;
        std::string problem;
    };
    std::map<std::string, File> files_;
    mutable int reads_ = 0;
};
