/*
 * Opens traces as strings in a map, whose entries keep their address as others are added, so each
 * output can append through a reference while the opener lives.
 */
#include "sim/SimTraceFileOpener.h"

namespace {

class StringOutput : public TraceOutput {
public:
    explicit StringOutput(std::string& text) : text_(text) {}
    bool Write(const char* data, std::size_t size, std::string&) override {
        text_.append(data, size);
        return true;
    }
    bool Close(std::string&) override { return true; }

private:
    std::string& text_;
};

}  // namespace

OpenedTrace SimTraceFileOpener::Open(const std::string& path, ExistingTrace existing) {
    OpenedTrace opened;
    opened.target.kind = TraceTargetKind::File;
    // Leaves an existing entry's text untouched, so a refusal loses nothing.
    const auto [file, created] = files.try_emplace(path);
    const TraceTargetAction action =
        ActionForTraceTarget(TraceTargetKind::File, !created, existing);
    if (action == TraceTargetAction::Refuse) {
        opened.error = TraceTargetRefusal(path, TraceTargetKind::File);
        return opened;
    }
    // Replacing starts from empty text; for a new entry this changes nothing.
    file->second.clear();
    opened.output = std::make_unique<StringOutput>(file->second);
    return opened;
}
