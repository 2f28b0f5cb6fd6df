// The list command: one line per disk the refresh looked at, or one JSON document.
#include <algorithm>
#include <array>

#include "cli/CliCommands.h"
#include "cli/PrintableText.h"
#include "device/ChipIdentification.h"
#include "trace/JsonText.h"
#include "update/FirmwareImages.h"

namespace {

constexpr std::size_t kColumnGap = 2;

std::string TrimEnd(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string BridgeText(const DiskReport& report) {
    if (report.chipType == kChipTypeNone) {
        return "-";
    }
    std::string text = "ChipType " + std::to_string(report.chipType);
    if (!report.chipNumber.empty()) {
        text += " (" + report.chipNumber + ")";
    }
    return text;
}

std::string StatusLine(const DiskReport& report) {
    std::string text(StatusText(report.status));
    if (!report.reason.empty()) {
        text += ": " + report.reason;
    }
    return text;
}

// The whole status, and the exit code that says whether an enclosure is there.
ExitCode ListOutcome(const std::vector<DiskReport>& reports) {
    bool cannotOpen = false;
    for (const DiskReport& report : reports) {
        if (report.chipType == kChipTypeTarget) {
            return ExitCode::Success;
        }
        cannotOpen = cannotOpen || report.status == DiskStatus::CannotOpen;
    }
    return cannotOpen ? ExitCode::CannotOpen : ExitCode::NoEnclosure;
}

std::string TextTable(const std::vector<DiskReport>& reports) {
    using Row = std::array<std::string, 5>;
    std::vector<Row> rows{{"PATH", "DEVICE", "BRIDGE", "VERSION", "STATUS"}};
    for (const DiskReport& report : reports) {
        rows.push_back({Printable(report.path), Printable(TrimEnd(report.listItem)),
                        BridgeText(report), report.version.empty() ? "-" : report.version,
                        Printable(StatusLine(report))});
    }
    std::array<std::size_t, 5> widths{};
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string table;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size()) {
                line += std::string(widths[column] - row[column].size() + kColumnGap, ' ');
            }
        }
        table += TrimEnd(line) + "\n";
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

std::string JsonOrNull(const std::string& text) {
    return text.empty() ? "null" : JsonString(text);
}

std::string JsonDocument(const CliContext& context, const std::vector<DiskReport>& reports) {
    std::string json = "{\n  \"program\": " + JsonString(context.identity.programName) +
                       ",\n  \"version\": " + JsonString(context.identity.version) +
                       ",\n  \"disks\": [";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const DiskReport& r = reports[i];
        json += (i == 0 ? "\n" : ",\n");
        json += "    {\"path\": " + JsonString(r.path) +
                ", \"label\": " + JsonOrNull(TrimEnd(r.label)) +
                ", \"listItem\": " + JsonOrNull(r.listItem) +
                ", \"chipType\": " + std::to_string(r.chipType) +
                ", \"chipNumber\": " + JsonOrNull(r.chipNumber) +
                ", \"firmwareVersion\": " + JsonOrNull(r.version) +
                ", \"status\": " + JsonString(StatusKey(r.status)) +
                ", \"statusText\": " + JsonString(StatusText(r.status)) +
                ", \"reason\": " + JsonOrNull(r.reason) + "}";
    }
    json += reports.empty() ? "],\n" : "\n  ],\n";
    json += "  \"notes\": [";
    const std::vector<std::string>& notes = context.survey.Notes();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        json += (i == 0 ? "" : ", ") + JsonString(notes[i]);
    }
    return json + "]\n}\n";
}

}  // namespace

ExitCode RunList(CliContext& context, bool json) {
    const std::vector<DiskReport>& reports = context.survey.Run();
    Console& console = context.ports.console;
    if (json) {
        console.Out(JsonDocument(context, reports));
        return ListOutcome(reports);
    }
    if (reports.empty()) {
        console.Out("No compatible USB device were found.\n");
    } else {
        console.Out(TextTable(reports));
    }
    context.ReportNotes();
    if (const UpdateFailure image = CheckFirmwareImage(context.ports.resources);
        image.reason != UpdateFailureReason::None) {
        context.ports.console.Err(UnusableImageNotice(image));
    }
    return ListOutcome(reports);
}
