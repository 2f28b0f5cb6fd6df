// The update command: picks the one enclosure to update, shows what will be written where,
// asks for confirmation, runs the update with signals held and reports the outcome.
#include <algorithm>

#include "cli/CliCommands.h"
#include "cli/PrintableText.h"
#include "cli/UpdateRun.h"
#include "device/ChipIdentification.h"
#include "update/FirmwareImages.h"

namespace {

struct Choice {
    const DiskReport* target = nullptr;
    ExitCode refusal = ExitCode::Success;
};

std::string Named(const DiskReport& report) {
    std::string text = Printable(report.path);
    if (!report.listItem.empty()) {
        std::string item = Printable(report.listItem);
        while (!item.empty() && item.back() == ' ') {
            item.pop_back();
        }
        text += " (" + item + ")";
    }
    return text;
}

// The disk the update is for: the one named, or the only bridge listed; its version is
// checked. Every refusal is said here; nothing has been written.
Choice ChooseTarget(CliContext& context, const std::string& device) {
    const std::vector<DiskReport>& reports = context.survey.Reports();
    Choice choice;
    if (!device.empty()) {
        choice.target = FindReport(reports, device);
        if (choice.target != nullptr && choice.target->listedRow >= 0) {
            choice.target = &context.survey.Checked(*choice.target);
        }
        if (choice.target == nullptr) {
            context.Error("no enclosure at " + Printable(device) +
                          " ('list' shows the disks looked at); nothing was written");
            choice.refusal = ExitCode::NoEnclosure;
        }
        return choice;
    }
    std::vector<const DiskReport*> listed;
    bool cannotOpen = false;
    for (const DiskReport& report : reports) {
        if (report.listedRow >= 0) {
            listed.push_back(&report);
        }
        cannotOpen = cannotOpen || report.status == DiskStatus::CannotOpen;
    }
    if (listed.size() > 1) {
        std::string names;
        for (const DiskReport* report : listed) {
            names += "\n  " + Named(*report);
        }
        context.Error("several bridges are attached; name the one to update with --device:" +
                      names + "\nNothing was written.");
        choice.refusal = ExitCode::SeveralEnclosures;
    } else if (listed.empty()) {
        for (const DiskReport& report : reports) {
            if (report.status == DiskStatus::CannotOpen) {
                context.Error("cannot open " + Printable(report.path) +
                              (report.reason.empty() ? "" : ": " + report.reason));
            }
        }
        context.Error("no enclosure found; nothing was written");
        choice.refusal = cannotOpen ? ExitCode::CannotOpen : ExitCode::NoEnclosure;
    } else {
        choice.target = listed.front();
    }
    return choice;
}

// Whether the target is one the window would offer UPDATE for; says why not.
ExitCode CheckUpdatable(const CliContext& context, const DiskReport& target) {
    const std::string name = Named(target);
    switch (target.status) {
        case DiskStatus::UpdateRequired:
            return ExitCode::Success;
        case DiskStatus::UpToDate:
            context.ports.console.Out(name + " already runs " + target.version +
                                      "; nothing to do.\n");
            return ExitCode::Success;
        case DiskStatus::NotSupported:
            context.Error(name + " runs firmware " + target.version +
                          ", which this program does not update; nothing was written");
            return ExitCode::NotSupported;
        case DiskStatus::NotThisFamily:
            context.Error(name + " is not a KVB760 bridge; nothing was written");
            return ExitCode::NotSupported;
        case DiskStatus::CannotOpen:
            context.Error("cannot open " + name +
                          (target.reason.empty() ? "" : ": " + target.reason) +
                          "; nothing was written");
            return ExitCode::CannotOpen;
        case DiskStatus::VersionUnreadable:
            context.Error("the firmware version of " + name +
                          " could not be read; nothing was written");
            return ExitCode::Failure;
    }
    return ExitCode::Failure;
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

// Asks on the terminal whether to go on; Success when the person said yes and the enclosure
// is still the one shown.
ExitCode Confirm(CliContext& context, const DiskReport& target) {
    Console& console = context.ports.console;
    if (!console.InputIsTerminal()) {
        context.Error(
            "not asking for confirmation without a terminal; give --yes to update. Nothing was "
            "written.");
        return ExitCode::Usage;
    }
    console.Out("Update this enclosure? [y/N] ");
    context.SaveTrace();
    std::string answer;
    if (!console.ReadLine(answer) || !IsYes(answer)) {
        console.Out("Cancelled; nothing was written.\n");
        return ExitCode::Failure;
    }
    // The answer may have taken a while: the enclosure must still be the one shown.
    const DiskReport* now = FindReport(context.survey.Run(VersionChecks::WhereAsked), target.path);
    if (now != nullptr && now->listedRow >= 0) {
        now = &context.survey.Checked(*now);
    }
    if (now == nullptr || now->status != DiskStatus::UpdateRequired ||
        now->listItem != target.listItem) {
        context.Error(
            "the devices changed while the question was open; nothing was written. Run the "
            "update again.");
        return ExitCode::Failure;
    }
    return ExitCode::Success;
}

}  // namespace

ExitCode RunUpdate(CliContext& context, const CliOptions& options) {
    Console& console = context.ports.console;
    context.survey.Run(VersionChecks::WhereAsked);
    context.ReportNotes();
    const Choice choice = ChooseTarget(context, options.device);
    if (choice.target == nullptr) {
        return choice.refusal;
    }
    const DiskReport target = *choice.target;  // a copy: a later survey rewrites the reports
    const ExitCode updatable = CheckUpdatable(context, target);
    if (target.status != DiskStatus::UpdateRequired) {
        return updatable;
    }

    UpdateFailure imageFailure;
    if (!CarriedImageUsable(context.ports.resources, imageFailure)) {
        context.Error("cannot update: " + DescribeUpdateFailure(imageFailure) +
                      "; nothing was written");
        return ExitCode::Failure;
    }
    const std::uint32_t imageSize =
        context.ports.resources.Find(kImageResourceType, kFirmwareResourceName).size;

    console.Out("About to write the firmware image this program carries (" +
                std::to_string(imageSize) + " bytes, version " + kNewVersionText +
                ") to the bridge of\n  " + Named(target) + "\nwhich runs " + target.version +
                ". Do not unplug the enclosure while it is written.\n");
    if (!options.yes) {
        if (const ExitCode refused = Confirm(context, target); refused != ExitCode::Success) {
            return refused;
        }
    }
    // Listening starts before the first write, so no event of the power cycle is missed.
    const bool listening = options.wait && context.ports.hotplug.Start();

    UpdateProgress progress(console, console.OutputIsTerminal());
    context.ports.signals.Hold();
    const UpdateOutcome outcome = RunFirmwareUpdate(context.survey, target, context.ports.resources,
                                                    progress, context.ports.deviceHolder);
    const bool interrupted = context.ports.signals.Release();

    const bool unopened = outcome.failure.reason == UpdateFailureReason::CannotOpen;
    const bool notAllowed = outcome.failure.reason == UpdateFailureReason::NotAllowed;
    if (outcome.updated) {
        console.Out(
            "The firmware was written and verified, and the NVRAM flag set.\n"
            "Power the enclosure off and on (unplug it and plug it back in) to start "
            "the new firmware.\n");
    } else if (unopened) {
        // Refused before anything was written: the enclosure is as it was.
        const std::string reason = context.ports.openFailures.ReasonFor(target.path);
        context.Error("cannot open " + Named(target) + (reason.empty() ? "" : ": " + reason) +
                      "; nothing was written");
    } else if (notAllowed) {
        context.Error("the update of " + Named(target) +
                      " is not allowed: " + outcome.failure.refusal + "; nothing was written");
    } else {
        context.Error("update failed: " + DescribeUpdateFailure(outcome.failure));
        console.Out(
            "The update failed. Leave the enclosure attached and run the update again "
            "before you unplug it.\n");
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
