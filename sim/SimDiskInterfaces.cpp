/*
 * Hands out snapshots of the listed disks' paths and counts the sets still alive, so a test can
 * tell whether each was released.
 */
#include "sim/SimDiskInterfaces.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class SimDiskSet : public DiskInterfaceSet {
public:
    // The paths are the set's own copy, so plugging or unplugging later does not change it. The
    // counter belongs to the SimDiskInterfaces, which must outlive the set.
    SimDiskSet(std::vector<std::string> paths, long failDetailAt, int& liveSets)
        : paths_(std::move(paths)), failDetailAt_(failDetailAt), liveSets_(liveSets) {
        ++liveSets_;
    }
    ~SimDiskSet() override { --liveSets_; }

    bool EnumInterface(std::uint32_t index) override { return index < paths_.size(); }

    bool GetInterfacePath(std::uint32_t index, char* path, std::size_t capacity) override {
        // The terminating null needs room as well: a path of 16 characters fails with capacity 16
        // and fits with 17.
        if (index >= paths_.size() || static_cast<long>(index) == failDetailAt_ ||
            paths_[index].size() >= capacity) {
            return false;
        }
        std::memcpy(path, paths_[index].c_str(), paths_[index].size() + 1);
        return true;
    }

private:
    std::vector<std::string> paths_;
    long failDetailAt_;
    int& liveSets_;
};

}  // namespace

std::unique_ptr<DiskInterfaceSet> SimDiskInterfaces::GetPresentDisks() {
    if (failWhole) {
        return nullptr;
    }
    ++enumerations;
    std::vector<std::string> paths;
    for (const SimDisk* disk : io_.ListedDisks()) {
        paths.push_back(disk->interfacePath);
    }
    return std::make_unique<SimDiskSet>(std::move(paths), failDetailAt, liveSets);
}
