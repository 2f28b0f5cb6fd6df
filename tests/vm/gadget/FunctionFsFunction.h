// One FunctionFS function serving mass storage: ep0 with its event loop (bind, enable,
// disable, class requests) and the two bulk endpoint files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "tests/vm/common/UniqueFd.h"
#include "tests/vm/gadget/BulkOnlyTransport.h"

class FunctionFsFunction : public BulkEndpoints {
public:
    // Opens ep0 of the FunctionFS instance mounted at `mountDir`, writes the descriptors and
    // strings and opens the bulk endpoints; the function can be bound to a UDC after this.
    bool Open(const std::string& mountDir, std::string& error);

    // Handles ep0 events until ep0 fails. `onReset` runs for a Bulk-Only Mass Storage Reset.
    void RunControl(const std::function<void()>& onReset);

    // Blocks until the host has configured the function (FUNCTIONFS_ENABLE).
    void WaitEnabled();
    bool Enabled();

    long Receive(std::uint8_t* buffer, std::size_t capacity) override;
    bool Send(const std::uint8_t* data, std::size_t length) override;
    std::size_t MaxPacket() const override;

private:
    void SetEnabled(bool enabled);
    void HandleSetup(const std::uint8_t* setup, const std::function<void()>& onReset);

    UniqueFd ep0_;
    UniqueFd bulkIn_;
    UniqueFd bulkOut_;
    std::mutex mutex_;
    std::condition_variable enabledChanged_;
    bool enabled_ = false;
};
