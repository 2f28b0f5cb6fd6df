/*
 * Forms the trace as lines of JSON in one memory buffer and hands them to the output in large
 * writes. Each event method takes the time, asks StartLine for enough room, puts its text through
 * a moving pointer and closes the line with EndLine, which records how far the buffer is filled.
 * Failures do not surface in the event methods: Flush keeps the first one in writeError_ and
 * writes nothing more after it, and Finish reports it. Finish also closes the output, and the
 * destructor calls it for a writer that was not finished.
 */
#include "trace/TraceWriter.h"

#include <cstring>
#include <ctime>

#include "trace/JsonText.h"

namespace {

// The lines reach the file in writes of this size (a few dozen lines of 1,024-byte pieces).
constexpr std::size_t kFileBufferSize = std::size_t{64} * 1024;
constexpr std::size_t kTimeTextSize = 32;

// More than the names, punctuation and numbers of any line take.
constexpr std::size_t kLineOverhead = 512;

// For a four-digit year the text has 20 characters, which fit kTimeTextSize with the final zero.
// When std::gmtime gives null, the result is an empty string.
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);
    char text[kTimeTextSize] = "";
    if (utc != nullptr) {
        (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    }
    return text;
}

char* PutShare(char* out, ShareMode share) {
    return share == ShareMode::ReadWrite ? PutLiteral(out, "\"rw\"") : PutLiteral(out, "\"excl\"");
}

char* PutBool(char* out, bool value) {
    return value ? PutLiteral(out, "true") : PutLiteral(out, "false");
}

}  // namespace

std::unique_ptr<TraceWriter> TraceWriter::Create(TraceFileOpener& opener, const std::string& path,
                                                 ExistingTrace existing, const TraceHeader& header,
                                                 const TraceImage* image, std::string& error) {
    // The opener applies `existing`. Without an output its reason is passed on unchanged, and no
    // writer comes into being.
    OpenedTrace opened = opener.Open(path, existing);
    if (!opened.output) {
        error = opened.error;
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<TraceWriter> writer(
        new TraceWriter(std::move(opened.output), opened.target, path, image));
    const std::string started = UtcNow();
    char* out = writer->StartLine(kLineOverhead + JsonStringSize(header.program) +
                                  JsonStringSize(header.programVersion) +
                                  JsonStringSize(header.platform) + JsonStringSize(started));
    out = PutLiteral(out, "{\"format\":");
    out = PutJsonString(out, kTraceFormatName);
    out = PutLiteral(out, ",\"version\":");
    out = PutUnsigned(out, kTraceFormatVersion);
    out = PutLiteral(out, ",\"program\":");
    out = PutJsonString(out, header.program);
    out = PutLiteral(out, ",\"program_version\":");
    out = PutJsonString(out, header.programVersion);
    out = PutLiteral(out, ",\"platform\":");
    out = PutJsonString(out, header.platform);
    out = PutLiteral(out, ",\"started\":");
    out = PutJsonString(out, started);
    writer->EndLine(out);
    // The header reaches the file at once: a file that takes nothing fails here, before any
    // device is touched.
    writer->Flush();
    // Returning null destroys the writer while its output is still open. The destructor closes it
    // and tries no further write, because writeError_ is set.
    if (!writer->writeError_.empty()) {
        error = "cannot write the trace file \"" + path + "\": " + writer->writeError_;
        return nullptr;
    }
    return writer;
}

TraceWriter::TraceWriter(std::unique_ptr<TraceOutput> output, const TraceTarget& target,
                         std::string path, const TraceImage* image)
    : output_(std::move(output)),
      target_(target),
      path_(std::move(path)),
      image_(image),
      buffer_(kFileBufferSize),
      start_(std::chrono::steady_clock::now()) {
    // Converted once, since each line that refers to the image repeats the same digest.
    if (image_ != nullptr) {
        AppendHex(imageDigest_, image_->digest.data(), image_->digest.size());
    }
}

// There must be an image and enough data, the CDB must yield an offset, and the image must match
// the data at that offset. When one of these fails, Request writes the data themselves in
// hexadecimal.
std::optional<std::uint32_t> TraceWriter::ImageReference(const TracedRequest& request) const {
    if (image_ == nullptr || request.data == nullptr || request.length < kMinImageReferenceLength) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> offset = ImageOffsetOfCdb(request.cdb, request.cdbLength);
    if (!offset || !MatchesImage(*image_, *offset, request.data, request.length)) {
        return std::nullopt;
    }
    return offset;
}

// After an earlier Finish the output is gone and nothing is written again. A failure found here
// reaches nobody, so a caller that wants to know of it must call Finish itself.
TraceWriter::~TraceWriter() {
    std::string ignored;
    (void)Finish(ignored);
}

// The clock is a steady one, so a change of the system's time cannot make the stamps run
// backwards.
std::uint64_t TraceWriter::Now() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

// The pointer holds until the next StartLine, since a resize may move the buffer. `size` must be
// an upper bound, as the Put functions are given no limit. With 64,000 of 65,536 bytes used, 1,536
// are left: a line of 2,000 flushes and then fits, while one of 70,000 also makes the buffer grow.
// The flush comes first, so that the line starts at the front.
char* TraceWriter::StartLine(std::size_t size) {
    if (buffer_.size() - used_ < size) {
        Flush();
        if (buffer_.size() < size) {
            buffer_.resize(size);
        }
    }
    return buffer_.data() + used_;
}

void TraceWriter::EndLine(char* end) {
    // These two characters also count towards the size given to StartLine.
    end = PutLiteral(end, "}\n");
    used_ = static_cast<std::size_t>(end - buffer_.data());
}

void TraceWriter::Flush() {
    if (used_ != 0 && output_ && writeError_.empty()) {
        // An output may fail without giving a reason. writeError_ must be filled even then,
        // because the other methods tell a failure by its not being empty.
        if (!output_->Write(buffer_.data(), used_, writeError_) && writeError_.empty()) {
            writeError_ = "write error";
        }
    }
    // Emptied even when nothing could be written, after a failure or after Finish, so lines with
    // nowhere to go do not pile up.
    used_ = 0;
}

void TraceWriter::Open(std::string_view path, ShareMode share, bool opened) {
    const std::uint64_t now = Now();
    char* out = StartLine(kLineOverhead + JsonStringSize(path));
    out = PutLiteral(out, "{\"event\":\"open\",\"t_us\":");
    out = PutUnsigned(out, now);
    out = PutLiteral(out, ",\"path\":");
    out = PutJsonString(out, path);
    out = PutLiteral(out, ",\"share\":");
    out = PutShare(out, share);
    out = PutLiteral(out, ",\"opened\":");
    out = PutBool(out, opened);
    EndLine(out);
}

void TraceWriter::Request(const TracedRequest& request) {
    // TracingDeviceIo calls this once the request has returned, so t_us marks its end. With t_us
    // 5,000 and duration_us 1,200 the request began at about 3,800.
    const std::uint64_t now = Now();
    // A null pointer counts as zero bytes whatever the length says, so the room reserved and the
    // bytes written agree. The "length" member still shows what was asked for.
    const std::uint32_t dataLength = request.data != nullptr ? request.length : 0;
    const std::uint32_t senseLength = request.sense != nullptr ? request.senseLength : 0;
    // Each byte takes two hexadecimal digits: a 10-byte CDB, 18 bytes of sense and 1,024 of data
    // need 2 * 1,052 = 2,104 characters besides the overhead and the path.
    char* out = StartLine(kLineOverhead + JsonStringSize(request.path) +
                          2 * (std::size_t{request.cdbLength} + senseLength + dataLength));
    out = PutLiteral(out, "{\"event\":\"request\",\"t_us\":");
    out = PutUnsigned(out, now);
    out = PutLiteral(out, ",\"path\":");
    out = PutJsonString(out, request.path);
    out = PutLiteral(out, ",\"share\":");
    out = PutShare(out, request.share);
    out = request.dataIn ? PutLiteral(out, ",\"dir\":\"in\",\"cdb\":\"")
                         : PutLiteral(out, ",\"dir\":\"out\",\"cdb\":\"");
    out = PutHex(out, request.cdb, request.cdbLength);
    out = PutLiteral(out, "\",\"length\":");
    out = PutUnsigned(out, request.length);
    out = PutLiteral(out, ",\"timeout_s\":");
    out = PutUnsigned(out, request.timeoutSeconds);
    out = PutLiteral(out, ",\"carried_out\":");
    out = PutBool(out, request.carriedOut);
    out = PutLiteral(out, ",\"status\":");
    out = PutUnsigned(out, request.status);
    out = PutLiteral(out, ",\"transferred\":");
    out = PutUnsigned(out, request.transferred);
    out = PutLiteral(out, ",\"duration_us\":");
    out = PutUnsigned(out, request.durationUs);
    out = PutLiteral(out, ",\"sense\":\"");
    out = PutHex(out, request.sense, senseLength);
    out = PutLiteral(out, "\",\"data\":\"");
    // The reference is the prefix, the image's digest, '@' and the decimal offset. Whoever reads
    // the trace needs the image with that digest to get the bytes back.
    if (const std::optional<std::uint32_t> offset = ImageReference(request)) {
        std::memcpy(out, kImageReferencePrefix.data(), kImageReferencePrefix.size());
        out += kImageReferencePrefix.size();
        std::memcpy(out, imageDigest_.data(), imageDigest_.size());
        out += imageDigest_.size();
        *out++ = '@';
        out = PutUnsigned(out, *offset);
    } else {
        out = PutHex(out, request.data, dataLength);
    }
    out = PutLiteral(out, "\"");
    EndLine(out);
}

void TraceWriter::Disks(const TracedDiskList& disks) {
    const std::uint64_t now = Now();
    std::size_t size = kLineOverhead;
    if (disks) {
        for (const auto& path : *disks) {
            // One character for the comma, and four for the null that stands for an unreadable
            // path.
            size += 1 + (path ? JsonStringSize(*path) : 4);
        }
    }
    char* out = StartLine(size);
    out = PutLiteral(out, "{\"event\":\"disks\",\"t_us\":");
    out = PutUnsigned(out, now);
    out = PutLiteral(out, ",\"listed\":");
    // An absent list and an empty one both give an empty "paths" array; only "listed" tells them
    // apart.
    out = PutBool(out, disks.has_value());
    out = PutLiteral(out, ",\"paths\":[");
    if (disks) {
        for (std::size_t i = 0; i < disks->size(); ++i) {
            if (i != 0) {
                *out++ = ',';
            }
            const auto& path = (*disks)[i];
            out = path ? PutJsonString(out, *path) : PutLiteral(out, "null");
        }
    }
    *out++ = ']';
    EndLine(out);
}

bool TraceWriter::Finish(std::string& error) {
    // A second call finds no output and gives the first call's outcome again. Close is called even
    // after a failed write, but its error is kept only when it is the first.
    if (output_) {
        Flush();
        std::string closeError;
        if (!output_->Close(closeError) && writeError_.empty()) {
            writeError_ = closeError.empty() ? "write error" : closeError;
        }
        output_.reset();
    }
    if (!writeError_.empty()) {
        error = "the trace file \"" + path_ + "\" is incomplete: " + writeError_;
        return false;
    }
    return true;
}
