/*
 * Creates the trace's writer first and wraps the program's ports around it only when that
 * succeeded; otherwise `error` comes from the writer.
 */
#include "trace/TraceSession.h"

std::unique_ptr<TraceSession> TraceSession::Open(TraceFileOpener& opener, const std::string& path,
                                                 ExistingTrace existing, const TraceHeader& header,
                                                 const TraceImage* image, DeviceIo& io,
                                                 DiskInterfaces& disks, std::string& error) {
    std::unique_ptr<TraceWriter> writer =
        TraceWriter::Create(opener, path, existing, header, image, error);
    if (!writer) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<TraceSession>(new TraceSession(std::move(writer), io, disks));
}
