/*
 * Turns the text of a trace into a Trace and stops at the first fault. ReadTraceFile loads the
 * whole file into memory and hands it to ParseTrace, which cuts it into lines and has each parsed
 * as a JSON object. The first object goes to ReadHeader, the later ones to ReadEvent, and the
 * version found in the header decides how request data are read from then on. Both take their
 * fields through Fields, which also holds the error text. After a failed parse the Trace may still
 * hold the header and the events before the fault.
 */
#include "trace/TraceReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "trace/JsonLine.h"

namespace {

constexpr std::size_t kReadChunkSize = std::size_t{64} * 1024;

// The fields of one line, taken one by one; what is left over at the end is unknown.
class Fields {
public:
    // Keeps references to both arguments, so they must outlive this object. There is one flag per
    // field, at the same index as in the object.
    Fields(const JsonObject& object, std::string& error) : object_(object), error_(error) {
        taken_.assign(object.size(), false);
    }

    bool String(const char* name, std::string& out) {
        const JsonValue* value = Take(name, JsonValue::Type::String, "a string");
        if (value != nullptr) {
            out = value->text;
        }
        return value != nullptr;
    }

    template <typename Unsigned>
    bool Number(const char* name, Unsigned& out) {
        const JsonValue* value = Take(name, JsonValue::Type::Number, "a number");
        if (value == nullptr) {
            return false;
        }
        // The range is checked before narrowing: a status of 300 would otherwise turn into 44 in 8
        // bits.
        if (value->number > std::numeric_limits<Unsigned>::max()) {
            return Fail(std::string("the field \"") + name + "\" is out of range");
        }
        out = static_cast<Unsigned>(value->number);
        return true;
    }

    bool Bool(const char* name, bool& out) {
        const JsonValue* value = Take(name, JsonValue::Type::Bool, "true or false");
        if (value != nullptr) {
            out = value->flag;
        }
        return value != nullptr;
    }

    bool Hex(const char* name, std::vector<std::uint8_t>& out) {
        const JsonValue* value = Take(name, JsonValue::Type::String, "a string");
        if (value == nullptr) {
            return false;
        }
        return ParseHex(value->text, out) ||
               Fail(std::string("the field \"") + name + "\" is not hexadecimal bytes");
    }

    bool Share(ShareMode& out) {
        std::string share;
        if (!String("share", share)) {
            return false;
        }
        if (share != "rw" && share != "excl") {
            return Fail("the field \"share\" is neither \"rw\" nor \"excl\"");
        }
        out = share == "rw" ? ShareMode::ReadWrite : ShareMode::Exclusive;
        return true;
    }

    bool Array(const char* name, std::vector<std::optional<std::string>>& out) {
        const JsonValue* value = Take(name, JsonValue::Type::Array, "an array");
        if (value != nullptr) {
            out = value->items;
        }
        return value != nullptr;
    }

    // False when the line has a field that was not taken.
    bool NoneLeft() {
        // This catches fields that are known but belong to another kind of event, such as "cdb" in
        // an open event. The first one in line order is named.
        for (std::size_t i = 0; i < object_.size(); ++i) {
            if (!taken_[i]) {
                return Fail("unknown field \"" + object_[i].first + "\"");
            }
        }
        return true;
    }

    // Returns false so that a caller can report and leave in one statement; a later call replaces
    // the earlier message.
    bool Fail(std::string what) {
        error_ = std::move(what);
        return false;
    }

private:
    // Finds the first field of that name and marks it as taken. A second field of the same name
    // would stay unmarked and be refused by NoneLeft. The pointer returned leads into the object
    // and is null after a failure, with the error already set.
    const JsonValue* Take(const char* name, JsonValue::Type type, const char* kind) {
        for (std::size_t i = 0; i < object_.size(); ++i) {
            if (object_[i].first == name) {
                taken_[i] = true;
                if (object_[i].second.type != type) {
                    Fail(std::string("the field \"") + name + "\" is not " + kind);
                    return nullptr;
                }
                return &object_[i].second;
            }
        }
        Fail(std::string("the field \"") + name + "\" is missing");
        return nullptr;
    }

    const JsonObject& object_;
    std::string& error_;
    std::vector<bool> taken_;
};

// What the data of a request may refer to: version 1 has no references.
struct DataSource {
    // ParseTrace has this replaced by the header's version before it reads any event.
    std::uint32_t version = kTraceFormatVersion;
    const TraceImage* image = nullptr;
};

// The data of a request in `text`: hexadecimal bytes or, from version 2, a reference to the
// carried image ("sha256:<digest>@<offset>", `length` bytes), resolved against `source.image`.
bool ReadData(Fields& fields, const std::string& text, std::uint32_t length,
              const DataSource& source, std::vector<std::uint8_t>& data) {
    const std::string_view field(text);
    // In a version 1 trace a text with the prefix is still read as hexadecimal, and so refused.
    if (source.version < 2 || !field.starts_with(kImageReferencePrefix)) {
        return ParseHex(field, data) || fields.Fail("the field \"data\" is not hexadecimal bytes");
    }
    const std::string_view reference = field.substr(kImageReferencePrefix.size());
    const std::size_t at = reference.find('@');
    // Without an '@' this takes the whole rest, which does no harm because offsetValid is then
    // false.
    const std::string_view digest = reference.substr(0, at);
    std::vector<std::uint8_t> digestBytes;
    std::uint64_t offset = 0;
    // At least one digit must follow the '@'. When none was found, at + 1 wraps to 0, but the loop
    // does not run.
    bool offsetValid = at != std::string_view::npos && at + 1 < reference.size();
    for (std::size_t i = at + 1; offsetValid && i < reference.size(); ++i) {
        const char c = reference[i];
        // Testing the value before the next digit is added keeps the 64-bit sum from overflowing.
        // The last digit can still carry it past 32 bits, as with 4294967296, so the limit is
        // tested once more after the loop.
        offsetValid = c >= '0' && c <= '9' && offset <= std::numeric_limits<std::uint32_t>::max();
        offset = offset * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The digest's length has to be settled here, since the comparison below reads as many bytes
    // of the image's digest as were decoded.
    if (!offsetValid || digest.size() != 2 * kSha256Size || !ParseHex(digest, digestBytes) ||
        offset > std::numeric_limits<std::uint32_t>::max()) {
        return fields.Fail(
            "the field \"data\" is neither hexadecimal bytes nor a reference "
            "\"sha256:<digest>@<offset>\"");
    }
    const bool carried =
        source.image != nullptr &&
        std::equal(digestBytes.begin(), digestBytes.end(), source.image->digest.begin());
    if (!carried) {
        return fields.Fail("the data refer to the firmware image of SHA-256 " +
                           std::string(digest) + ", which this program does not carry");
    }
    const std::vector<std::uint8_t>& image = source.image->bytes;
    // The offset is checked first so that the subtraction cannot wrap. With an image of 4096
    // bytes, offset 4000 and length 100, only 96 bytes remain and the reference is refused. A
    // reference to no bytes is refused too.
    if (length == 0 || offset > image.size() || length > image.size() - offset) {
        return fields.Fail("the data refer to bytes " + std::to_string(offset) + " to " +
                           std::to_string(offset + length) + " of the firmware image, which has " +
                           std::to_string(image.size()));
    }
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(offset);
    data.assign(begin, begin + length);
    return true;
}

// Format and version are judged before the other fields, so a trace of a newer version is reported
// as such and not as one with a missing or unknown field.
bool ReadHeader(const JsonObject& object, Trace& trace, std::uint32_t& version,
                std::string& error) {
    Fields fields(object, error);
    std::string format;
    if (!fields.String("format", format)) {
        return false;
    }
    if (format != kTraceFormatName) {
        return fields.Fail("not a trace of this tool (format \"" + format + "\")");
    }
    if (!fields.Number("version", version)) {
        return false;
    }
    if (version < kTraceFormatOldestVersion || version > kTraceFormatVersion) {
        return fields.Fail("format version " + std::to_string(version) +
                           ", but this tool reads versions " +
                           std::to_string(kTraceFormatOldestVersion) + " to " +
                           std::to_string(kTraceFormatVersion));
    }
    return fields.String("program", trace.header.program) &&
           fields.String("program_version", trace.header.programVersion) &&
           fields.String("platform", trace.header.platform) &&
           fields.String("started", trace.started) && fields.NoneLeft();
}

// Takes the fields that belong to a request and then checks them against each other. Fields left
// over are not looked for here; ReadEvent does that after this returns.
bool ReadRequest(Fields& fields, const DataSource& source, TraceEvent& event) {
    std::string dir;
    if (!fields.String("path", event.path) || !fields.Share(event.share) ||
        !fields.String("dir", dir)) {
        return false;
    }
    if (dir != "in" && dir != "out") {
        return fields.Fail("the field \"dir\" is neither \"in\" nor \"out\"");
    }
    event.dataIn = dir == "in";
    if (!fields.Hex("cdb", event.cdb) || !fields.Number("length", event.length) ||
        !fields.Number("timeout_s", event.timeoutSeconds) ||
        !fields.Bool("carried_out", event.carriedOut) || !fields.Number("status", event.status) ||
        !fields.Number("transferred", event.transferred) ||
        !fields.Number("duration_us", event.durationUs) || !fields.Hex("sense", event.sense)) {
        return false;
    }
    std::string data;
    // The length must have been read by now: a reference gives only an offset, and "length" says
    // how many bytes to copy from the image.
    if (!fields.String("data", data) || !ReadData(fields, data, event.length, source, event.data)) {
        return false;
    }
    if (event.cdb.empty() || event.cdb.size() > kMaxCdbLength) {
        return fields.Fail("the field \"cdb\" does not hold 1 to 16 bytes");
    }
    // Empty data pass with any length, but data that are present must be complete: 510 bytes with
    // a length of 512 are refused.
    if (!event.data.empty() && event.data.size() != event.length) {
        return fields.Fail("the field \"data\" does not hold \"length\" bytes");
    }
    if (event.transferred > event.length) {
        return fields.Fail("the field \"transferred\" is above \"length\"");
    }
    return true;
}

// Takes the two fields common to all events, then those of the event's kind. Members that belong
// to other kinds keep their defaults, so `event` should come in freshly made.
bool ReadEvent(const JsonObject& object, const DataSource& source, TraceEvent& event,
               std::string& error) {
    Fields fields(object, error);
    std::string kind;
    if (!fields.String("event", kind) || !fields.Number("t_us", event.timeUs)) {
        return false;
    }
    if (kind == kTraceEventOpen) {
        event.kind = TraceEvent::Kind::Open;
        if (!fields.String("path", event.path) || !fields.Share(event.share) ||
            !fields.Bool("opened", event.opened)) {
            return false;
        }
    } else if (kind == kTraceEventRequest) {
        event.kind = TraceEvent::Kind::Request;
        if (!ReadRequest(fields, source, event)) {
            return false;
        }
    } else if (kind == kTraceEventDisks) {
        event.kind = TraceEvent::Kind::Disks;
        bool listed = false;
        std::vector<std::optional<std::string>> paths;
        if (!fields.Bool("listed", listed) || !fields.Array("paths", paths)) {
            return false;
        }
        if (!listed && !paths.empty()) {
            return fields.Fail("an unlisted disk list with paths");
        }
        // A list that was not made leaves `disks` at its default, while a list that was made is
        // stored even when it has no paths.
        if (listed) {
            event.disks = std::move(paths);
        }
    } else {
        return fields.Fail("unknown event \"" + kind + "\"");
    }
    return fields.NoneLeft();
}

}  // namespace

bool ParseTrace(std::string_view text, std::string name, const TraceImage* image, Trace& trace,
                std::string& error) {
    // Clears what an earlier parse left behind. The name is set before anything can fail because
    // every message begins with it.
    trace = Trace{};
    trace.name = std::move(name);
    const auto fail = [&](std::size_t line, const std::string& what) {
        error = trace.name + " line " + std::to_string(line) + ": " + what;
        return false;
    };
    // The loop below would not run for an empty text, and the missing header would pass as
    // success.
    if (text.empty()) {
        return fail(1, "the trace is empty: no header line");
    }
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    JsonObject object;
    std::string what;
    DataSource source;
    source.image = image;
    while (start < text.size()) {
        ++lineNumber;
        const std::size_t end = text.find('\n', start);
        // Even a last line whose JSON is complete is refused without its '\n', since nothing shows
        // that it was written to its end.
        if (end == std::string_view::npos) {
            return fail(lineNumber, "truncated: the last line has no end, the trace was cut off");
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Accepts lines ended by "\r\n" as well. Only one '\r' is dropped; a blank line is not
        // skipped but goes to the parser like the others.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!ParseJsonLine(line, object, what)) {
            return fail(lineNumber, "not JSON of this format: " + what);
        }
        if (lineNumber == 1) {
            // Stores the version in `source`, which the events on all later lines are read with.
            if (!ReadHeader(object, trace, source.version, what)) {
                return fail(lineNumber, what);
            }
            continue;
        }
        TraceEvent event;
        event.line = lineNumber;
        if (!ReadEvent(object, source, event, what)) {
            return fail(lineNumber, what);
        }
        trace.events.push_back(std::move(event));
    }
    // A header with no events after it is a valid trace.
    return true;
}

bool ReadTraceFile(const std::string& path, const TraceImage* image, Trace& trace,
                   std::string& error) {
    struct FileCloser {
        void operator()(std::FILE* file) const { (void)std::fclose(file); }
    };
    // The C standard does not require fopen to set errno, so clearing it keeps an older error out
    // of the message.
    errno = 0;
    // Binary mode delivers the bytes untranslated, leaving any '\r' for ParseTrace to remove.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open the trace \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::string text;
    std::vector<char> chunk(kReadChunkSize);
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) != 0) {
        // Checked before appending, so the text held does not grow beyond the limit; a file of
        // exactly that size is still read.
        if (text.size() + got > kMaxTraceFileSize) {
            error = "the trace \"" + path + "\" is larger than any trace this tool writes";
            return false;
        }
        text.append(chunk.data(), got);
    }
    // A read error ends the loop just as the end of the file does. Without this test, a file that
    // failed at a line's end would pass as a shorter trace.
    if (std::ferror(file.get()) != 0) {
        error = "cannot read the trace \"" + path + "\"";
        return false;
    }
    return ParseTrace(text, path, image, trace, error);
}
