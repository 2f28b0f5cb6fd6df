// A traced run: the trace file and the two ports that write to it, wrapped around the
// program's real ports. The program opens the session before it touches any device and
// uses Io() and Disks() in place of its own ports.
//
//   std::string error;
//   auto trace = TraceSession::Open(opener, path, ExistingTrace::Refuse,
//                                   {"korvant-fwupdate-cli", "1.0.0"}, &image, io, disks,
//                                   error);
//   if (!trace) { print error; stop }          // nothing was sent to a device
//   ... run on trace->Io(), trace->Disks() ...
//   if (!trace->Finish(error)) { print error } // the trace is incomplete
#pragma once

#include <memory>
#include <string>

#include "trace/TraceWriter.h"
#include "trace/TracingDeviceIo.h"

class TraceSession {
public:
    // Null, with the reason in `error`, when the path is refused or the file cannot be created
    // or written (TraceWriter::Create). Data equal to `image`, the firmware the program
    // carries (none when null; it must outlive the session), are written as references to it.
    static std::unique_ptr<TraceSession> Open(TraceFileOpener& opener, const std::string& path,
                                              ExistingTrace existing, const TraceHeader& header,
                                              const TraceImage* image, DeviceIo& io,
                                              DiskInterfaces& disks, std::string& error);

    DeviceIo& Io() { return io_; }
    const TraceTarget& Target() const { return writer_->Target(); }
    DiskInterfaces& Disks() { return disks_; }
    // Writes out what is buffered, before the program waits for a person or for the devices.
    void Flush() { writer_->Flush(); }
    // Writes out what is buffered and closes the file; false, with the reason, when the trace
    // is incomplete.
    bool Finish(std::string& error) { return writer_->Finish(error); }

private:
    TraceSession(std::unique_ptr<TraceWriter> writer, DeviceIo& io, DiskInterfaces& disks)
        : writer_(std::move(writer)), io_(io, *writer_), disks_(disks, *writer_) {}

    std::unique_ptr<TraceWriter> writer_;
    TracingDeviceIo io_;
    TracingDiskInterfaces disks_;
};
