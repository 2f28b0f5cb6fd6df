#include "trace/TraceWriter.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "trace/JsonText.h"

namespace {

// Large enough for the lines of a whole update, so they reach the file in a few writes.
constexpr std::size_t kFileBufferSize = 256 * 1024;
constexpr std::size_t kTimeTextSize = 32;

const char* ShareName(ShareMode share) {
    return share == ShareMode::ReadWrite ? "rw" : "excl";
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);
    char text[kTimeTextSize] = "";
    if (utc != nullptr) {
        (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    return text;
}

void Field(std::string& line, const char* name) {
    line += ",\"";
    line += name;
    line += "\":";
}

void StringField(std::string& line, const char* name, std::string_view value) {
    Field(line, name);
    AppendJsonString(line, value);
}

void NumberField(std::string& line, const char* name, std::uint64_t value) {
    Field(line, name);
    AppendUnsigned(line, value);
}

void BoolField(std::string& line, const char* name, bool value) {
    Field(line, name);
    line += value ? "true" : "false";
}

void HexField(std::string& line, const char* name, const std::uint8_t* bytes, std::size_t count) {
    Field(line, name);
    line += '"';
    if (bytes != nullptr) {
        AppendHex(line, bytes, count);
    }
    line += '"';
}

std::string ErrorText(int error) {
    return error != 0 ? std::strerror(error) : "write error";
}

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::Create(const std::string& path, const TraceHeader& header,
                                                 std::string& error) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot create the trace file \"" + path + "\": " + ErrorText(errno);
        return nullptr;
    }
    std::unique_ptr<TraceWriter> writer(new TraceWriter(std::move(file), path));
    std::string& line = writer->line_;
    line = "{\"format\":";
    AppendJsonString(line, kTraceFormatName);
    NumberField(line, "version", kTraceFormatVersion);
    StringField(line, "program", header.program);
    StringField(line, "program_version", header.programVersion);
    StringField(line, "platform", header.platform);
    StringField(line, "started", UtcNow());
    writer->EndLine();
    // The header reaches the disk at once: a file that takes nothing fails here, before any
    // device is touched.
    if (writer->writeError_ == 0 && std::fflush(writer->file_.get()) != 0) {
        writer->writeError_ = errno != 0 ? errno : EIO;
    }
    if (writer->writeError_ != 0) {
        error = "cannot write the trace file \"" + path + "\": " + ErrorText(writer->writeError_);
        return nullptr;
    }
    return writer;
}

TraceWriter::TraceWriter(std::unique_ptr<std::FILE, FileCloser> file, std::string path)
    : file_(std::move(file)),
      path_(std::move(path)),
      buffer_(kFileBufferSize),
      start_(std::chrono::steady_clock::now()) {
    (void)std::setvbuf(file_.get(), buffer_.data(), _IOFBF, buffer_.size());
}

TraceWriter::~TraceWriter() {
    std::string ignored;
    (void)Finish(ignored);
}

std::uint64_t TraceWriter::Now() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

void TraceWriter::StartLine(const char* event) {
    line_ = "{\"event\":\"";
    line_ += event;
    line_ += '"';
    NumberField(line_, "t_us", Now());
}

void TraceWriter::EndLine() {
    line_ += "}\n";
    if (file_ && writeError_ == 0) {
        errno = 0;
        if (std::fwrite(line_.data(), 1, line_.size(), file_.get()) != line_.size()) {
            writeError_ = errno != 0 ? errno : EIO;
        }
    }
}

void TraceWriter::Open(std::string_view path, ShareMode share, bool opened) {
    StartLine(kTraceEventOpen);
    StringField(line_, "path", path);
    StringField(line_, "share", ShareName(share));
    BoolField(line_, "opened", opened);
    EndLine();
}

void TraceWriter::Request(const TracedRequest& request) {
    StartLine(kTraceEventRequest);
    StringField(line_, "path", request.path);
    StringField(line_, "share", ShareName(request.share));
    StringField(line_, "dir", request.dataIn ? "in" : "out");
    HexField(line_, "cdb", request.cdb, request.cdbLength);
    NumberField(line_, "length", request.length);
    NumberField(line_, "timeout_s", request.timeoutSeconds);
    BoolField(line_, "carried_out", request.carriedOut);
    NumberField(line_, "status", request.status);
    NumberField(line_, "transferred", request.transferred);
    NumberField(line_, "duration_us", request.durationUs);
    HexField(line_, "sense", request.sense, request.senseLength);
    HexField(line_, "data", request.data, request.data != nullptr ? request.length : 0);
    EndLine();
}

void TraceWriter::Disks(const TracedDiskList& disks) {
    StartLine(kTraceEventDisks);
    BoolField(line_, "listed", disks.has_value());
    Field(line_, "paths");
    line_ += '[';
    if (disks) {
        for (std::size_t i = 0; i < disks->size(); ++i) {
            if (i != 0) {
                line_ += ',';
            }
            const auto& path = (*disks)[i];
            if (path) {
                AppendJsonString(line_, *path);
            } else {
                line_ += "null";
            }
        }
    }
    line_ += ']';
    EndLine();
}

bool TraceWriter::Finish(std::string& error) {
    if (file_) {
        errno = 0;
        if (std::fflush(file_.get()) != 0 && writeError_ == 0) {
            writeError_ = errno != 0 ? errno : EIO;
        }
        if (std::fclose(file_.release()) != 0 && writeError_ == 0) {
            writeError_ = errno != 0 ? errno : EIO;
        }
    }
    if (writeError_ != 0) {
        error = "the trace file \"" + path_ + "\" is incomplete: " + ErrorText(writeError_);
        return false;
    }
    return true;
}
