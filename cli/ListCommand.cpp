// The list command: one line per disk the refresh looked at, or one JSON document.
#include <algorithm>
#include <array>

#include "cli/CliCommands.h"
#include "cli/DiskText.h"
#include "cli/PrintableText.h"
#include "trace/JsonText.h"
#include "update/FirmwareImages.h"

namespace {

constexpr std::size_t kColumnGap = 2;
// The shape of the JSON document: raised when a member is removed or changes its meaning, not
// when one is added.
constexpr int kJsonSchemaVersion = 1;

std::string TrimEnd(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string BridgeText(const DiskRow& row) {
    if (row.chipType == kChipTypeNone) {
        return "-";
    }
    std::string text = "ChipType " + std::to_string(row.chipType);
    if (!row.chipNumber.empty()) {
        text += " (" + row.chipNumber + ")";
    }
    return text;
}

// The version the update would install on the disk; empty where it would not update it.
std::string UpdateVersion(const DiskRow& row) {
    return row.verdict == DiskVerdict::UpdateRequired ? TargetVersion() : std::string();
}

// The parts come in a fixed order, each only when present: the status, then " (installs VERSION)",
// then ": REASON".
std::string StatusLine(const DiskRow& row) {
    std::string text(StatusText(row.verdict));
    if (const std::string to = UpdateVersion(row); !to.empty()) {
        text += " (installs " + to + ")";
    }
    if (!row.reason.empty()) {
        text += ": " + row.reason;
    }
    return text;
}

std::string VersionOf(const DiskRow& row) {
    return row.version ? FormatFirmwareVersion(*row.version) : std::string();
}

// The whole status, and the exit code that says whether an enclosure is there.
ExitCode ListOutcome(const std::vector<DiskRow>& rows) {
    // One recognised bridge is enough for success, whatever its verdict, so a bridge whose version
    // could not be read still counts as found. Without one, a disk that could not be opened
    // outranks "no enclosure", since it may be the enclosure; an empty list gives NoEnclosure.
    bool cannotOpen = false;
    for (const DiskRow& row : rows) {
        if (FindBridgeFamily(row.chipType) != nullptr) {
            return ExitCode::Success;
        }
        cannotOpen = cannotOpen || row.verdict == DiskVerdict::CannotOpen;
    }
    return cannotOpen ? ExitCode::CannotOpen : ExitCode::NoEnclosure;
}

std::string Dash(const std::string& text) {
    return text.empty() ? "-" : text;
}

std::string TextTable(const std::vector<DiskRow>& rows) {
    using Line = std::array<std::string, 5>;
    // The header is an ordinary line, so each column is at least as wide as its title.
    std::vector<Line> lines{{"PATH", "DEVICE", "BRIDGE", "VERSION", "STATUS"}};
    for (const DiskRow& row : rows) {
        lines.push_back({Printable(row.path), Dash(DeviceText(row)), BridgeText(row),
                         Dash(VersionOf(row)), Printable(StatusLine(row))});
    }
    // Widths are counted in bytes and must be complete before the first line is written, hence the
    // two passes over the collected lines.
    std::array<std::size_t, 5> widths{};
    for (const Line& line : lines) {
        for (std::size_t column = 0; column < line.size(); ++column) {
            widths[column] = std::max(widths[column], line[column].size());
        }
    }
    std::string table;
    for (const Line& line : lines) {
        std::string text;
        for (std::size_t column = 0; column < line.size(); ++column) {
            text += line[column];
            if (column + 1 < line.size()) {
                // The subtraction cannot wrap, since the width is the largest size in the column:
                // with a width of 16, "PATH" gets 12 + 2 blanks.
                text += std::string(widths[column] - line[column].size() + kColumnGap, ' ');
            }
        }
        // The last column is not padded, but a status that is empty or ends in blanks would still
        // leave some at the line's end.
        table += TrimEnd(text) + "\n";
    }
    return table;
}

// `text` as a JSON string (the trace's form: printable ASCII as it is, every other byte as a
// \u escape, so the document is ASCII whatever a device sent).
std::string JsonString(std::string_view text) {
    std::string json;
    AppendJsonString(json, text);
    return json;
}

// An unknown value becomes the bare word null, not an empty string, so a script can test for it
// directly.
std::string JsonOrNull(const std::string& text) {
    return text.empty() ? "null" : JsonString(text);
}

// Path and reason go in without Printable, because JsonString escapes a byte where Printable would
// replace it with '?'. The chip type is null when there is none, and "updateVersion" is null
// unless the verdict asks for an update.
std::string JsonDisk(const DiskRow& row) {
    return "{\"path\": " + JsonString(row.path) + ", \"bus\": " + JsonString(BusKey(row.bus)) +
           ", \"label\": " + JsonOrNull(TidyLabel(row.label)) + ", \"chipType\": " +
           (row.chipType == kChipTypeNone ? "null" : std::to_string(row.chipType)) +
           ", \"chipNumber\": " + JsonOrNull(row.chipNumber) +
           ", \"firmwareVersion\": " + JsonOrNull(VersionOf(row)) +
           ", \"updateVersion\": " + JsonOrNull(UpdateVersion(row)) +
           ", \"status\": " + JsonString(StatusKey(row.verdict)) +
           ", \"statusText\": " + JsonString(StatusText(row.verdict)) +
           ", \"reason\": " + JsonOrNull(row.reason) + "}";
}

std::string JsonDocument(const CliContext& context, const std::vector<DiskRow>& rows) {
    std::string json = "{\n  \"schemaVersion\": " + std::to_string(kJsonSchemaVersion) +
                       ",\n  \"program\": " + JsonString(context.identity.programName) +
                       ",\n  \"version\": " + JsonString(context.identity.version) +
                       ",\n  \"disks\": [";
    // JSON allows no comma after the last element, so the separator goes before each element but
    // the first.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        json += (i == 0 ? "\n    " : ",\n    ") + JsonDisk(rows[i]);
    }
    // With no disks the bracket closes on the same line, as "[]"; otherwise it gets a line of its
    // own.
    json += rows.empty() ? "],\n" : "\n  ],\n";
    json += "  \"notes\": [";
    const std::vector<std::string>& notes = context.survey.Notes();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        json += (i == 0 ? "" : ", ") + JsonString(notes[i]);
    }
    return json + "]\n}\n";
}

}  // namespace

// The survey runs first, as both forms and the exit code are made from its rows. The JSON form
// returns early with the document as its only output, so a script can parse it whole; the survey's
// notes are inside it, while the text form reports them separately.
ExitCode RunList(CliContext& context, bool json) {
    const std::vector<DiskRow>& rows = context.survey.Run();
    Console& console = context.ports.console;
    if (json) {
        console.Out(JsonDocument(context, rows));
        return ListOutcome(rows);
    }
    if (rows.empty()) {
        console.Out("No compatible USB device were found.\n");
    } else {
        console.Out(TextTable(rows));
    }
    context.ReportNotes();
    // An unusable image adds a notice but leaves the exit code alone, which speaks only of the
    // disks found.
    if (const UpdateFailure image = CheckFirmwareImage(context.ports.resources);
        image.reason != UpdateFailureReason::None) {
        context.ports.console.Err(UnusableImageNotice(image));
    }
    return ListOutcome(rows);
}
