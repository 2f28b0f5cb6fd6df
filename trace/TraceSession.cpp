#include "trace/TraceSession.h"

std::unique_ptr<TraceSession> TraceSession::Open(const std::string& path, const TraceHeader& header,
                                                 DeviceIo& io, DiskInterfaces& disks,
                                                 std::string& error) {
    std::unique_ptr<TraceWriter> writer = TraceWriter::Create(path, header, error);
    if (!writer) {
        return nullptr;
    }
    return std::unique_ptr<TraceSession>(new TraceSession(std::move(writer), io, disks));
}
