// The replay port: plays a trace back as the device I/O port and the disk list of a run. Each
// open, request and disk list the tool asks for must be the next event of the trace, with the
// same fields; it is then answered as the trace recorded. The first difference stops the
// replay: Failure() names the trace's line and the field, and from then on nothing opens, no
// request is carried out and no disk list is given.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/DeviceIo.h"
#include "platform/DiskInterfaces.h"
#include "trace/TraceReader.h"

class ReplayDeviceIo : public DeviceIo, public DiskInterfaces {
public:
    explicit ReplayDeviceIo(Trace trace) : trace_(std::move(trace)) {}

    // Reads the trace file, resolving its references to `image` (the firmware the replaying
    // program carries; none when null); null, with the reason in `error`, when it is not a
    // good trace or refers to an image of another digest.
    static std::unique_ptr<ReplayDeviceIo> Load(const std::string& path, const TraceImage* image,
                                                std::string& error);

    DeviceHandle Open(const char* path, ShareMode share) override;
    bool PassThrough(DeviceHandle handle, PassThroughDirect& request) override;
    void Close(DeviceHandle handle) override;
    void Sleep(std::uint32_t milliseconds) override;
    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override;

    bool Stopped() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }
    // Every event of the trace has been played and nothing differed.
    bool Finished() const { return !Stopped() && next_ == trace_.events.size(); }
    std::size_t EventsLeft() const { return trace_.events.size() - next_; }
    const Trace& Played() const { return trace_; }
    std::uint64_t SleptMs() const { return sleptMs_; }

private:
    // The next event when it is of `kind`; otherwise stops the replay and returns null.
    const TraceEvent* Next(TraceEvent::Kind kind, const std::string& asked);
    bool Stop(const TraceEvent& event, const std::string& what);
    bool Differs(const TraceEvent& event, const char* field, const std::string& recorded,
                 const std::string& sent);

    Trace trace_;
    std::size_t next_ = 0;
    std::string failure_;
    struct OpenPath {
        std::string path;
        ShareMode share = ShareMode::ReadWrite;
    };
    std::map<DeviceHandle, OpenPath> open_;  // a request is compared with its handle's open
    DeviceHandle nextHandle_ = 1;
    std::uint64_t sleptMs_ = 0;
};
