// The floor of the measurement and the scenarios' own look at a disk: SG_IO requests on one
// descriptor opened once, with nothing of the tool in between.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "linux/scsi/UniqueFd.h"

struct SgRequest {
    std::vector<std::uint8_t> cdb;
    bool dataIn = true;
    std::vector<std::uint8_t> data;  // data-out bytes, or room for the data-in reply
    std::uint32_t timeoutMs = 10000;
};

struct SgResult {
    bool ioctlOk = false;
    int error = 0;  // errno of an ioctl that failed
    std::uint8_t status = 0;
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::uint32_t moved = 0;
    std::vector<std::uint8_t> sense;

    bool Good() const { return ioctlOk && status == 0 && hostStatus == 0 && driverStatus == 0; }
    std::string Text() const;
};

class BareSgIo {
public:
    // Opens `node` for reading and writing, with `extraFlags` (O_EXCL, O_NONBLOCK) added.
    bool Open(const std::string& node, int extraFlags = 0);
    // Opens `node` for reading only, which makes the kernel filter the commands sent.
    bool OpenReadOnly(const std::string& node);
    SgResult Send(SgRequest& request);
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};
