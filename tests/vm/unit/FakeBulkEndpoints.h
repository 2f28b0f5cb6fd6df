// Bulk endpoints for the transport's tests: the host's transfers are queued in advance, the
// device's transfers are recorded. The endpoints are gone once the queue is empty.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "tests/vm/gadget/BulkOnlyTransport.h"

class FakeBulkEndpoints : public BulkEndpoints {
public:
    long Receive(std::uint8_t* buffer, std::size_t capacity) override {
        if (fromHost.empty()) {
            return -1;
        }
        std::vector<std::uint8_t>& transfer = fromHost.front();
        const std::size_t count = std::min(capacity, transfer.size());
        std::memcpy(buffer, transfer.data(), count);
        transfer.erase(transfer.begin(), transfer.begin() + static_cast<long>(count));
        if (transfer.empty()) {
            fromHost.pop_front();
        }
        return static_cast<long>(count);
    }
    bool Send(const std::uint8_t* data, std::size_t length) override {
        toHost.emplace_back(data, data + length);
        return true;
    }
    std::size_t MaxPacket() const override { return 512; }
    void WaitForReset() override { ++resetWaits; }

    std::deque<std::vector<std::uint8_t>> fromHost;
    std::vector<std::vector<std::uint8_t>> toHost;
    int resetWaits = 0;
};
