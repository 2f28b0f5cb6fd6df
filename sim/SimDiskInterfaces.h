// The simulated disk list: the listed disks of a SimDeviceIo in attach order, with an
// enumeration that can fail as a whole or at one member.
#pragma once

#include <memory>

#include "platform/DiskInterfaces.h"
#include "sim/SimDeviceIo.h"

class SimDiskInterfaces : public DiskInterfaces {
public:
    explicit SimDiskInterfaces(SimDeviceIo& io) : io_(io) {}

    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override;

    bool failWhole = false;  // the set cannot be obtained
    long failDetailAt = -1;  // the record of this member cannot be read
    int enumerations = 0;    // sets handed out
    int liveSets = 0;        // sets not yet released

private:
    SimDeviceIo& io_;
};
