/*
 * Formats a recorded exchange as one line: command name, direction, CDB in hex, sizes, share mode,
 * result and path.
 */
#include "sim/ExchangeRecord.h"

#include <cstdio>

namespace {

const char* ShareText(ShareMode share) {
    return share == ShareMode::ReadWrite ? "rw" : "excl";
}

const char* ResultText(ExchangeResult result) {
    switch (result) {
        case ExchangeResult::Good:
            return "GOOD";
        case ExchangeResult::CheckCondition:
            return "CHECK";
        case ExchangeResult::Failed:
            return "FAILED";
        case ExchangeResult::OpenRefused:
            return "REFUSED";
    }
    return "?";
}

}  // namespace

std::string CdbHex(const std::vector<std::uint8_t>& cdb) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < cdb.size(); ++i) {
        // Four bytes hold the longest piece: a space, two digits and the terminator. The bytes 12
        // 00 give "12 00".
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", cdb[i]);
        text += byte;
    }
    return text;
}

std::string ExchangeRecord::Text() const {
    // A refused open sent no request, so the line leaves out the CDB and lengths.
    if (result == ExchangeResult::OpenRefused) {
        return std::string("OPEN ") + ShareText(share) + " -> REFUSED @" + path;
    }
    char tail[96];
    std::snprintf(tail, sizeof tail, "] len=%u %us %s -> %s %u @", transferLength, timeoutSeconds,
                  ShareText(share), ResultText(result), transferred);
    // The path is appended as a string because its length has no bound that the fixed buffer could
    // meet.
    return std::string(CommandName(Command())) + (dataIn ? " in [" : " out [") + CdbHex(cdb) +
           tail + path;
}
