// The update command: picks the one enclosure to update, shows what will be written where,
// asks on the terminal, runs the update with signals held and reports the outcome.
#include <algorithm>
#include <optional>

#include "cli/CliCommands.h"
#include "cli/DiskText.h"
#include "cli/PrintableText.h"
#include "cli/UpdateRun.h"
#include "update/FirmwareImages.h"
#include "update/ImageFileStore.h"

namespace {

// How a run of the command ended before or instead of the update.
struct Ending {
    ExitCode code;
    std::string outcome;  // the outcome line; empty while the command goes on
};

const Ending kGoOn{ExitCode::Success, {}};

Ending NothingWritten(ExitCode code, const std::string& why) {
    return {code, "Nothing was written: " + why + "."};
}

std::string CannotOpenText(const DiskRow& row, const std::string& reason) {
    return "cannot open " + Named(row) + (reason.empty() ? "" : ": " + Printable(reason));
}

struct Choice {
    const DiskRow* target = nullptr;
    Ending refusal;
};

// The disk the update is for: the one named, or the only bridge listed; its version is
// checked. Every refusal is said here; nothing has been written.
Choice ChooseTarget(CliContext& context, const std::string& device) {
    const std::vector<DiskRow>& rows = context.survey.Rows();
    Choice choice;
    if (!device.empty()) {
        choice.target = FindDisk(rows, device);
        if (choice.target == nullptr) {
            choice.refusal =
                NothingWritten(ExitCode::NoEnclosure, "no enclosure at " + Printable(device) +
                                                          " ('list' shows the disks looked at)");
        } else {
            choice.target = &context.survey.Checked(*choice.target);
        }
        return choice;
    }
    std::vector<const DiskRow*> listed;
    bool cannotOpen = false;
    for (const DiskRow& row : rows) {
        if (row.listedRow >= 0) {
            listed.push_back(&row);
        }
        cannotOpen = cannotOpen || row.verdict == DiskVerdict::CannotOpen;
    }
    if (context.survey.Choice() == RefreshChoice::SeveralDevices) {
        std::string names;
        for (const DiskRow* row : listed) {
            names += "\n  " + Named(*row);
        }
        context.Error("several bridges are attached; name the one to update with --device:" +
                      names);
        choice.refusal = NothingWritten(ExitCode::SeveralEnclosures,
                                        "several bridges are attached and none was named");
    } else if (listed.empty()) {
        for (const DiskRow& row : rows) {
            if (row.verdict == DiskVerdict::CannotOpen) {
                context.Error(CannotOpenText(row, row.reason));
            }
        }
        choice.refusal = cannotOpen
                             ? NothingWritten(ExitCode::CannotOpen, "no enclosure could be opened")
                             : NothingWritten(ExitCode::NoEnclosure, "no enclosure found");
    } else {
        choice.target = listed.front();
    }
    return choice;
}

// Whether the target is one the window would offer UPDATE for; says why not.
Ending CheckUpdatable(const DiskRow& target) {
    const std::string name = Named(target);
    const std::string version = target.version ? FormatFirmwareVersion(*target.version) : "";
    switch (target.verdict) {
        case DiskVerdict::UpdateRequired:
            return kGoOn;
        case DiskVerdict::UpToDate:
            return {ExitCode::Success, "Nothing to do: " + name + " already runs " + version + "."};
        case DiskVerdict::NotSupported:
            return NothingWritten(
                ExitCode::NotSupported,
                name + " runs firmware " + version + ", which this program does not update");
        case DiskVerdict::NotThisFamily:
            return NothingWritten(ExitCode::NotSupported,
                                  name + " is not a " + kKvb760Family.name + " bridge");
        case DiskVerdict::CannotOpen:
            return NothingWritten(ExitCode::CannotOpen, CannotOpenText(target, target.reason));
        case DiskVerdict::VersionUnreadable:
        case DiskVerdict::NotChecked:
            break;
    }
    return NothingWritten(ExitCode::Failure,
                          "the firmware version of " + name + " could not be read");
}

bool IsYes(std::string answer) {
    std::transform(answer.begin(), answer.end(), answer.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) {
        answer.pop_back();
    }
    return answer == "y" || answer == "yes";
}

// Asks on the person's terminal whether to write `plan` to the enclosure; goes on when they
// said yes and the enclosure is still the one shown.
Ending Confirm(CliContext& context, const DiskRow& target, const std::string& plan) {
    const std::unique_ptr<Terminal> terminal = context.ports.console.OpenTerminal();
    if (!terminal) {
        return NothingWritten(ExitCode::Usage,
                              "there is no terminal to ask on; give --yes (or -y) to update "
                              "without a question");
    }
    terminal->Write(plan + "Update this enclosure? [y/N] ");
    context.SaveTrace();
    std::string answer;
    if (!terminal->ReadLine(answer) || !IsYes(answer)) {
        return {ExitCode::Failure, "Cancelled; nothing was written."};
    }
    // The answer may have taken a while: the enclosure must still be the one shown.
    const DiskRow* now = FindDisk(context.survey.Run(VersionChecks::WhereAsked), target.path);
    if (now != nullptr) {
        now = &context.survey.Checked(*now);
    }
    if (now == nullptr || now->verdict != DiskVerdict::UpdateRequired ||
        now->label != target.label) {
        return NothingWritten(ExitCode::Failure,
                              "the devices changed while the question was open; run the update "
                              "again");
    }
    return kGoOn;
}

// What the update is about to do, for the person to read before it starts: `source` says
// where the image comes from ("this program carries", "in FILE").
std::string PlanText(const DiskRow& target, const std::string& source, std::uint32_t imageSize) {
    return "About to write the firmware image " + source + " (" + std::to_string(imageSize) +
           " bytes, version " + TargetVersion() + ") to the bridge of\n  " + Named(target) +
           "\nwhich runs " + (target.version ? FormatFirmwareVersion(*target.version) : "") +
           ". Do not unplug the enclosure while it is written.\n";
}

// Chooses and checks the enclosure and the image from `resources`, says what will be written
// and gets the person's yes.
Ending Prepare(CliContext& context, const CliOptions& options, const ResourceStore& resources,
               DiskRow& target) {
    context.survey.Run(VersionChecks::WhereAsked);
    context.ReportNotes();
    const Choice choice = ChooseTarget(context, options.device);
    if (choice.target == nullptr) {
        return choice.refusal;
    }
    target = *choice.target;  // a copy: a later survey rewrites the rows
    if (const Ending refused = CheckUpdatable(target); !refused.outcome.empty()) {
        return refused;
    }
    // An image named with --image is read at the first look, held to the pinned digest.
    if (!options.image.empty() && context.ports.imageFiles == nullptr) {
        return NothingWritten(ExitCode::Failure, "this program cannot read an image file");
    }
    if (const UpdateFailure image = CheckFirmwareImage(resources);
        image.reason != UpdateFailureReason::None) {
        return NothingWritten(ExitCode::Failure, "cannot update: " + DescribeUpdateFailure(image));
    }
    const std::string file = resources.ImageFilePath();
    const std::string plan =
        PlanText(target, file.empty() ? "this program carries" : "in " + Printable(file),
                 resources.Find(kImageResourceType, kFirmwareResourceName).size);
    if (options.yes) {
        context.Say(plan);
        return kGoOn;
    }
    return Confirm(context, target, plan);
}

}  // namespace

ExitCode RunUpdate(CliContext& context, const CliOptions& options) {
    // The image named with --image takes the place of the carried one.
    std::optional<ImageFileStore> named;
    if (!options.image.empty() && context.ports.imageFiles != nullptr) {
        named.emplace(context.ports.resources, *context.ports.imageFiles, options.image,
                      ImageFileUse::Instead);
    }
    const ResourceStore& resources = named ? *named : context.ports.resources;
    DiskRow target;
    if (const Ending refused = Prepare(context, options, resources, target);
        !refused.outcome.empty()) {
        context.Outcome(refused.outcome);
        return refused.code;
    }
    // Listening starts before the first write, so no event of the power cycle is missed.
    const bool listening = options.wait && context.ports.hotplug.Start();

    Console& console = context.ports.console;
    UpdateProgress progress(console, console.ErrorIsTerminal());
    context.ports.signals.Hold();
    const UpdateOutcome outcome =
        RunFirmwareUpdate(context.survey, target, resources, progress, context.ports.deviceHolder);
    const bool interrupted = context.ports.signals.Release();

    const bool unopened = outcome.failure.reason == UpdateFailureReason::CannotOpen;
    const bool notAllowed = outcome.failure.reason == UpdateFailureReason::NotAllowed;
    if (outcome.updated) {
        context.Outcome("Updated: the firmware was written and verified, and the NVRAM flag set.");
        context.Say(
            "Power the enclosure off and on (unplug it and plug it back in) to start the new "
            "firmware.\n");
    } else if (unopened) {
        // Refused before anything was written: the enclosure is as it was.
        context.Outcome(NothingWritten(ExitCode::CannotOpen,
                                       CannotOpenText(target, context.ports.openFailures.ReasonFor(
                                                                  target.path)))
                            .outcome);
    } else if (notAllowed) {
        // The holder (the privileged helper) refused the update's session: nothing was sent.
        context.Outcome(NothingWritten(ExitCode::CannotOpen,
                                       "the update of " + Named(target) +
                                           " is not allowed: " + Printable(outcome.failure.refusal))
                            .outcome);
    } else {
        context.Outcome("The update failed: " + DescribeUpdateFailure(outcome.failure) + ".");
        context.Say(
            "Leave the enclosure attached and run the update again before you unplug it.\n");
    }
    if (interrupted) {
        context.Error("interrupted: the signal was held until the update had ended");
        return ExitCode::Failure;
    }
    if (!outcome.updated) {
        return unopened || notAllowed ? ExitCode::CannotOpen : ExitCode::Failure;
    }
    if (!options.wait) {
        return ExitCode::Success;
    }
    context.SaveTrace();
    return WaitForPowerCycle(context, target.path, listening);
}
