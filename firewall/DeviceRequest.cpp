#include "firewall/DeviceRequest.h"

#include <algorithm>

#include "device/IDEAccess.h"

FirewallVerdict DecodeRequest(const RawDeviceRequest& raw, DeviceRequest& request) {
    using R = FirewallRefusal;
    if (raw.cdb.empty()) {
        return {R::Malformed};
    }
    if (raw.cdb.size() > kMaxCdbLength) {
        return {R::CdbTooLong, static_cast<std::uint32_t>(raw.cdb.size())};
    }
    if (raw.direction != kScsiIoctlDataIn && raw.direction != kScsiIoctlDataOut) {
        return {R::Malformed};
    }
    if (raw.transferLength > kMaxRequestTransfer) {
        return {R::TransferTooLong, raw.transferLength};
    }
    const bool dataIn = raw.direction == kScsiIoctlDataIn;
    const std::size_t dataLength = dataIn ? 0 : raw.transferLength;
    if (raw.dataOut.size() != dataLength) {
        return {R::Malformed};
    }
    const auto cdbLength = static_cast<std::uint8_t>(raw.cdb.size());
    if (raw.timeout != RequestTimeout(raw.cdb.data(), cdbLength, dataIn)) {
        return {R::TimeoutNotOfTheSet, raw.timeout};
    }
    request = {};
    std::copy(raw.cdb.begin(), raw.cdb.end(), request.cdb.begin());
    request.cdbLength = cdbLength;
    request.dataIn = dataIn;
    request.transferLength = raw.transferLength;
    request.timeout = raw.timeout;
    request.dataOut = raw.dataOut;
    return {};
}

FirewallVerdict CheckRequestPath(std::string_view path) {
    if (path.empty() || path.size() > kMaxRequestPathLength ||
        path.find('\0') != std::string_view::npos) {
        return {FirewallRefusal::Malformed};
    }
    return {};
}
