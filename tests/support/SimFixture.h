// A simulated system for tests: a clock, the device I/O port with its disks, the disk list,
// and the command layer on top.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/IDEAccess.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"

class SimFixture : public ::testing::Test {
protected:
    SimClock clock;
    SimDeviceIo io{clock};
    SimDiskInterfaces disks{io};
    IDEAccess ide{io};
};

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}
