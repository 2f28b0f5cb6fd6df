// Traces in tests: a temporary trace file, and the main form run over a recording or a replay.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "resources/EmbeddedResources.h"
#include "sim/ReplayDeviceIo.h"
#include "sim/ScriptedUiHost.h"
#include "sim/SimDeviceIo.h"
#include "sim/SimDiskInterfaces.h"
#include "support/HostTraceFileOpener.h"
#include "trace/TracingDeviceIo.h"
#include "ui/fwupdate_main.h"

// A file in the temporary folder named after the running test, removed at the end.
class TempTraceFile {
public:
    TempTraceFile() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + ".jsonl";
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = (std::filesystem::temp_directory_path() / name).string();
    }
    ~TempTraceFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempTraceFile(const TempTraceFile&) = delete;
    TempTraceFile& operator=(const TempTraceFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline const TraceHeader kTestTraceHeader{"trace-tests", "1.0.0"};

// What a run of the form ends with.
struct FormOutcome {
    std::uint32_t screen = 0;
    std::u16string version;
    std::vector<std::string> devices;
    std::vector<std::string> captions;
    std::size_t boxes = 0;

    bool operator==(const FormOutcome&) const = default;
};

// Starts the form on `ports` as the program does, clicks UPDATE when it is offered and
// `update` is set, and says how it ended.
inline FormOutcome RunForm(DeviceIo& io, DiskInterfaces& disks, bool update) {
    UpdateBusy = 0;
    std::fill(std::begin(VersionText), std::end(VersionText), u'\0');
    SimClock clock;
    ScriptedUiHost ui(clock);
    EmbeddedResourceStore images = ProgramResourceStore();
    const Ports ports{io, disks, images, ui};
    const auto form = CreateMainForm(ports);
    ui.SetForm(form.get());
    if (update && form->TntBtn_upd.visible && form->TntBtn_upd.enabled) {
        form->TntBtn_updClick(form.get());
    }
    FormOutcome outcome;
    outcome.screen = form->VisibleScreen();
    outcome.version = VersionText;
    outcome.devices = form->cbb_DeviceList.items;
    for (const auto* panel : {&form->pnl_Descript_1, &form->pnl_Descript_2, &form->pnl_Descript_3,
                              &form->pnl_Descript_4, &form->pnl_Descript_5}) {
        outcome.captions.push_back(panel->caption);
    }
    outcome.boxes = ui.Boxes().size();
    return outcome;
}
