// Ports that pass everything on to the real ones and write each event to a trace: the device
// I/O port (opens and requests, with their data in both directions) and the disk list.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "trace/TraceWriter.h"

class TracingDeviceIo : public DeviceIo {
public:
    TracingDeviceIo(DeviceIo& inner, TraceWriter& trace) : inner_(inner), trace_(trace) {}

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    // The inner port's one operation, traced as its open and its request.
    bool OpenAndPassThrough(const char* path, ShareMode share, PassThroughDirect& request,
                            bool& opened) override;
    void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

private:
    // Has `send` carry the request out and traces it, unless `send` says nothing was sent.
    template <typename Send>
    bool Trace(std::string_view path, ShareMode share, PassThroughDirect& request, Send send);
    struct OpenPath {
        DeviceHandle handle;
        std::string path;
        ShareMode share;
    };
    const OpenPath* Find(DeviceHandle handle) const;

    DeviceIo& inner_;
    TraceWriter& trace_;
    std::vector<OpenPath> open_;      // the handles open now; the transport holds one at a time
    std::vector<std::uint8_t> sent_;  // a copy of a data-out request's bytes
};

class TracingDiskInterfaces : public DiskInterfaces {
public:
    TracingDiskInterfaces(DiskInterfaces& inner, TraceWriter& trace)
        : inner_(inner), trace_(trace) {}

    // Reads the whole set at once, writes it to the trace, and hands out that snapshot.
    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override;

private:
    DiskInterfaces& inner_;
    TraceWriter& trace_;
};

// A disk list read once: serves the paths it holds, an absent one as unreadable.
class DiskListSnapshot : public DiskInterfaceSet {
public:
    explicit DiskListSnapshot(std::vector<std::optional<std::string>> paths)
        : paths_(std::move(paths)) {}
    bool EnumInterface(std::uint32_t index) override { return index < paths_.size(); }
    bool GetInterfacePath(std::uint32_t index, char* path, std::size_t capacity) override;

private:
    std::vector<std::optional<std::string>> paths_;
};
