// One FunctionFS function serving mass storage: ep0 with its event loop (bind, enable,
// disable, class requests) and the two bulk endpoint files.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "linux/scsi/UniqueFd.h"
#include "tests/vm/gadget/BulkOnlyTransport.h"

class FunctionFsFunction : public BulkEndpoints {
public:
    // Opens ep0 of the FunctionFS instance mounted at `mountDir`, writes the descriptors and
    // strings and opens the bulk endpoints; the function can be bound to a UDC after this.
    bool Open(const std::string& mountDir, std::string& error);

    // Handles ep0 events until ep0 fails. A Bulk-Only Mass Storage Reset interrupts the bulk
    // transfer the transport's thread is blocked in, which then fails.
    void RunControl();
    // Names the thread that does the bulk transfers; call it from that thread.
    void BindBulkThread();

    // Blocks until the host has configured the function (FUNCTIONFS_ENABLE).
    void WaitEnabled();
    bool Enabled();
    std::uint32_t Resets();   // Bulk-Only Mass Storage Resets
    std::uint32_t Enables();  // configurations by a host: plugs and USB port resets

    long Receive(std::uint8_t* buffer, std::size_t capacity) override;
    bool Send(const std::uint8_t* data, std::size_t length) override;
    std::size_t MaxPacket() const override;
    void WaitForReset() override;

private:
    void SetEnabled(bool enabled);
    void Reset();
    void HandleSetup(const std::uint8_t* setup);

    UniqueFd ep0_;
    UniqueFd bulkIn_;
    UniqueFd bulkOut_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool enabled_ = false;
    std::atomic<std::uint32_t> resets_{0};
    std::atomic<std::uint32_t> enables_{0};
    std::atomic<bool> haveBulkThread_{false};
    pthread_t bulkThread_{};
};
