// One scenario's verdict: checks that failed, notes, and the line the harness reads from the
// serial console ("VMTEST name PASS 12.3s" or "VMTEST name FAIL 12.3s: what | what").
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/vm/scenarios/EnclosureGadget.h"
#include "tests/vm/scenarios/UeventListener.h"

class Scenario {
public:
    Scenario(std::string name, std::string gadgetProgram, UeventListener& events);

    // Records a failed check; returns `ok`.
    bool Check(bool ok, const std::string& what);
    // A line of information for the log ("VMNOTE name: text").
    void Note(const std::string& text) const;
    // A figure the harness collects ("VMMEASURE name key=value").
    void Measure(const std::string& key, double value, const char* unit) const;
    bool Passed() const { return failures_.empty(); }
    // Prints the verdict line; returns Passed().
    bool Finish() const;

    // Creates an enclosure gadget and plugs it in, waiting for its disk; null (with a failed
    // check) when that does not work.
    std::unique_ptr<EnclosureGadget> PlugEnclosure(const GadgetConfig& config);
    bool Unplug(EnclosureGadget& gadget);
    bool Plug(EnclosureGadget& gadget);

    const std::string& name() const { return name_; }
    UeventListener& events() { return events_; }
    const std::string& gadgetProgram() const { return gadgetProgram_; }

private:
    std::string name_;
    std::string gadgetProgram_;
    UeventListener& events_;
    std::vector<std::string> failures_;
    std::chrono::steady_clock::time_point start_;
};

// The enclosure of most scenarios: on the first dummy UDC, running `version`.
GadgetConfig DefaultEnclosure(const std::string& version = "00.02.00.09");
