/*
 * Collects one scenario's failed checks and prints its progress and verdict as tagged lines on
 * stdout. Timing starts at construction, and checks as well as gadget steps add their failures to
 * one shared list. Finish turns that list and the elapsed time into the verdict, so a check made
 * after it no longer counts in the printed line.
 */
#include "tests/vm/scenarios/Scenario.h"

#include <cstdio>

Scenario::Scenario(std::string name, std::string gadgetProgram, UeventListener& events)
    : name_(std::move(name)),
      gadgetProgram_(std::move(gadgetProgram)),
      events_(events),
      start_(std::chrono::steady_clock::now()) {
    std::printf("VMSTART %s\n", name_.c_str());
    // Flushed at once, here and after each later line, because the timeout handler in
    // ScenarioMain.cpp leaves through _exit, which drops whatever stdio still buffers.
    std::fflush(stdout);
}

bool Scenario::Check(bool ok, const std::string& what) {
    if (!ok) {
        failures_.push_back(what);
        std::printf("VMCHECK %s: FAILED %s\n", name_.c_str(), what.c_str());
        std::fflush(stdout);
    }
    return ok;
}

void Scenario::Note(const std::string& text) const {
    std::printf("VMNOTE %s: %s\n", name_.c_str(), text.c_str());
    std::fflush(stdout);
}

void Scenario::Measure(const std::string& key, double value, const char* unit) const {
    std::printf("VMMEASURE %s %s=%.4f %s\n", name_.c_str(), key.c_str(), value, unit);
    std::fflush(stdout);
}

bool Scenario::Finish() const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string reasons;
    for (const std::string& failure : failures_) {
        // Failures "a" and "b" become ": a | b", printed straight after the seconds; without
        // failures the string stays empty and the line ends there.
        reasons += (reasons.empty() ? ": " : " | ") + failure;
    }
    std::printf("VMTEST %s %s %.1fs%s\n", name_.c_str(), Passed() ? "PASS" : "FAIL", seconds,
                reasons.c_str());
    std::fflush(stdout);
    return Passed();
}

std::unique_ptr<EnclosureGadget> Scenario::PlugEnclosure(const GadgetConfig& config) {
    auto gadget = std::make_unique<EnclosureGadget>(gadgetProgram_, config);
    std::string error;
    if (!gadget->Create(error)) {
        // The failure is already recorded here, so a caller that gets null can simply return.
        Check(false, "create " + config.name + ": " + error);
        return nullptr;
    }
    if (!gadget->Plug(true, error)) {
        Check(false, "plug " + config.name + ": " + error);
        return nullptr;
    }
    return gadget;
}

bool Scenario::Unplug(EnclosureGadget& gadget) {
    std::string error;
    const bool ok = gadget.Unplug(error);
    return Check(ok, "unplug " + gadget.config().name + ": " + error);
}

bool Scenario::Plug(EnclosureGadget& gadget) {
    std::string error;
    const bool ok = gadget.Plug(true, error);
    return Check(ok, "plug " + gadget.config().name + ": " + error);
}

GadgetConfig DefaultEnclosure(const std::string& version) {
    return {"encl0", "dummy_udc.0", "R9-SIM-0001", version};
}
