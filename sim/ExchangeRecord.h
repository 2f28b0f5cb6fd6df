// One recorded exchange of the simulated device I/O port, and its one-line text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceIo.h"
#include "sim/SimCommand.h"

enum class ExchangeResult : std::uint8_t {
    Good,            // carried out, SCSI status 0
    CheckCondition,  // carried out, SCSI status not 0
    Failed,          // the request was not carried out
    OpenRefused,     // the path could not be opened: nothing was sent
};

struct ExchangeRecord {
    std::string path;
    ShareMode share = ShareMode::ReadWrite;
    bool dataIn = true;
    std::vector<std::uint8_t> cdb;
    std::uint32_t transferLength = 0;
    std::uint32_t timeoutSeconds = 0;
    ExchangeResult result = ExchangeResult::Good;
    std::uint8_t status = 0;
    std::uint32_t transferred = 0;

    SimCommand Command() const { return ClassifyCdb(cdb.data(), cdb.size()); }
    // For example "INQUIRY in [12 00 00 00 28 00 00 00 00 00 00 00] len=40 10s rw -> GOOD 40
    // @usbstor#sim0"; a refused open reads "OPEN excl -> REFUSED @path".
    std::string Text() const;
};

std::string CdbHex(const std::vector<std::uint8_t>& cdb);
