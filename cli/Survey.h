// What the window would find: the device-list refresh runs on a form without a window, and
// the program reads the rows it leaves (ui/RefreshResult.h). Where several bridges are listed
// the window checks no version; the program checks those it is asked about, with the window's
// own check, so it lists, judges and updates exactly as the window does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliPorts.h"
#include "cli/CliUiHost.h"
#include "ui/fwupdate_main.h"

// Whether a survey runs the version check on each bridge the refresh lists. With one listed
// the refresh has run it; with several the window runs none, and the program only where asked.
enum class VersionChecks : std::uint8_t { EveryBridge, WhereAsked };

// The words of a verdict as `list` prints them, and its key in the JSON document.
std::string_view StatusText(DiskVerdict verdict);
std::string_view StatusKey(DiskVerdict verdict);

class Survey {
public:
    Survey(DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources,
           const OpenFailureReasons& openFailures);
    ~Survey();
    Survey(const Survey&) = delete;
    Survey& operator=(const Survey&) = delete;

    // Runs the refresh (and the version checks); the rows are in the order the refresh looked
    // at the disks.
    const std::vector<DiskRow>& Run(VersionChecks checks = VersionChecks::EveryBridge);
    // The row of the disk at `path` with its version checked, as the survey now holds it.
    const DiskRow& Checked(const DiskRow& row);
    const std::vector<DiskRow>& Rows() const;
    // The choice the window made at the last refresh.
    RefreshChoice Choice() const;
    // Texts of the boxes the core opened (other than the several-devices warning).
    const std::vector<std::string>& Notes() const;

    DeviceIo& Io() { return io_; }
    CliUiHost& Ui() { return ui_; }

private:
    DeviceIo& io_;
    CliUiHost ui_;
    Ports ports_;
    std::unique_ptr<TForm1> form_;
};

// The row of the disk `path` names: its interface path (any case) or, when only one disk has
// it, the device node after the '#'. Null when none.
const DiskRow* FindDisk(const std::vector<DiskRow>& rows, std::string_view path);

// Paths compare without regard to ASCII case, as the core's device paths do.
bool SamePath(std::string_view a, std::string_view b);
