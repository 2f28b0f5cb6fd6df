// What the window would find: the device-list refresh runs on a form without a window, and
// the firmware version check runs on each bridge it lists, so the program lists, judges and
// updates exactly as the window does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliPorts.h"
#include "cli/CliUiHost.h"
#include "cli/ObservingDeviceIo.h"
#include "ui/fwupdate_main.h"

enum class DiskStatus : std::uint8_t {
    UpdateRequired,     // the version that needs the update: the only one updated
    UpToDate,           // already runs the new firmware
    NotSupported,       // a KVB760 running another version
    NotThisFamily,      // not a bridge of the enclosure's family
    CannotOpen,         // the platform refused to open the device
    VersionUnreadable,  // a KVB760 whose version could not be read
};

struct DiskReport {
    std::string path;      // the interface path, lower case as the refresh keeps it
    std::string label;     // INQUIRY vendor and product, empty when not listed
    std::string listItem;  // the window's list item, empty when not listed
    std::uint8_t chipType = 0;
    std::string chipNumber;  // the model code of the chip type, empty for none
    std::string version;     // "00.02.00.09", empty when not read
    DiskStatus status = DiskStatus::NotThisFamily;
    std::string reason;   // why it cannot be opened, when known
    int listedRow = -1;   // its DeviceTable row, -1 when the refresh did not list it
    bool checked = true;  // false for a listed bridge whose version is not read yet
};

// Whether a survey runs the version check on each bridge the refresh lists. With one listed
// the refresh has run it; with several the window runs none, and the program only where asked.
enum class VersionChecks : std::uint8_t { EveryBridge, WhereAsked };

// The words of a status as `list` prints them, and its key in the JSON document.
std::string_view StatusText(DiskStatus status);
std::string_view StatusKey(DiskStatus status);

class Survey {
public:
    Survey(DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources,
           const OpenFailureReasons& openFailures);
    ~Survey();
    Survey(const Survey&) = delete;
    Survey& operator=(const Survey&) = delete;

    // Runs the refresh (and the version checks); the reports are in the order the refresh
    // looked at the disks.
    const std::vector<DiskReport>& Run(VersionChecks checks = VersionChecks::EveryBridge);
    // The report of a listed bridge with its version checked (the survey's own copy).
    const DiskReport& Checked(const DiskReport& report);
    const std::vector<DiskReport>& Reports() const { return reports_; }
    // Texts of the boxes the core opened (other than the several-devices warning).
    const std::vector<std::string>& Notes() const { return notes_; }

    ObservingDeviceIo& Io() { return io_; }
    CliUiHost& Ui() { return ui_; }
    const Ports& FormPorts() const { return ports_; }

private:
    DiskReport ReportOfListedRow(int row, bool checkNow);
    DiskReport UncheckedRow(int row) const;

    ObservingDeviceIo io_;
    CliUiHost ui_;
    const OpenFailureReasons& openFailures_;
    Ports ports_;
    std::unique_ptr<TForm1> form_;
    std::vector<DiskReport> reports_;
    std::vector<std::string> notes_;
};

// The report of the disk `path` names: its interface path (any case) or, when only one disk
// has it, the device node after the '#'. Null when none.
const DiskReport* FindReport(const std::vector<DiskReport>& reports, std::string_view path);
