#include "cli/Survey.h"

#include <algorithm>

#include "device/ChipCodeTable.h"
#include "device/ChipIdentification.h"
#include "ui/DeviceListRefresh.h"
#include "ui/TextConversion.h"

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The list item without its bus prefix.
std::string LabelOf(const std::string& item) {
    for (const char* prefix : {kPrefix1394, kPrefixUasp, kPrefixUsb}) {
        const std::string_view p(prefix);
        if (std::string_view(item).starts_with(p)) {
            return item.substr(p.size());
        }
    }
    return item;
}

// The version digits at the end of VersionText ("Firmware version: 00.02.00.09").
std::string VersionDigits() {
    const std::string text = NarrowAscii(TerminatedView(VersionText, kVersionTextSize));
    const std::size_t blank = text.rfind(' ');
    return blank == std::string::npos ? text : text.substr(blank + 1);
}

std::string_view NodeOf(std::string_view path) {
    const std::size_t hash = path.find('#');
    return hash == std::string_view::npos ? path : path.substr(hash + 1);
}

}  // namespace

std::string_view StatusText(DiskStatus status) {
    switch (status) {
        case DiskStatus::UpdateRequired:
            return "update required";
        case DiskStatus::UpToDate:
            return "up to date";
        case DiskStatus::NotSupported:
            return "not supported";
        case DiskStatus::NotThisFamily:
            return "not a bridge of this family";
        case DiskStatus::CannotOpen:
            return "cannot be opened";
        case DiskStatus::VersionUnreadable:
            return "version unreadable";
    }
    return "";
}

std::string_view StatusKey(DiskStatus status) {
    switch (status) {
        case DiskStatus::UpdateRequired:
            return "update-required";
        case DiskStatus::UpToDate:
            return "up-to-date";
        case DiskStatus::NotSupported:
            return "not-supported";
        case DiskStatus::NotThisFamily:
            return "not-this-family";
        case DiskStatus::CannotOpen:
            return "cannot-open";
        case DiskStatus::VersionUnreadable:
            return "version-unreadable";
    }
    return "";
}

Survey::Survey(DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources,
               const OpenFailureReasons& openFailures)
    : io_(io), openFailures_(openFailures), ports_{io_, disks, resources, ui_} {}

Survey::~Survey() = default;

const std::vector<DiskReport>& Survey::Run(VersionChecks checks) {
    io_.ForgetPaths();
    ui_.Clear();
    UpdateBusy = 0;
    if (!form_) {
        form_ = std::make_unique<TForm1>(ports_);  // its constructor runs the first refresh
    } else {
        form_->btn_RefreshClick(&form_->btn_Refresh);
    }
    TForm1& form = *form_;
    const std::vector<OpenedPath> lookedAt = io_.Paths();

    int listed = 0;
    if (form.DeviceCount != 0) {
        for (const std::string& item : form.cbb_DeviceList.items) {
            listed += item.empty() ? 0 : 1;
        }
    }
    listed = std::min(listed, static_cast<int>(kDeviceTableRows));
    // With one bridge listed the refresh has run the version check already.
    std::vector<DiskReport> rows;
    rows.reserve(static_cast<std::size_t>(listed));
    for (int row = 0; row < listed; ++row) {
        rows.push_back(listed == 1 || checks == VersionChecks::EveryBridge
                           ? ReportOfListedRow(row, listed > 1)
                           : UncheckedRow(row));
    }
    form.cbb_DeviceList.itemIndex = 0;

    reports_.clear();
    for (const OpenedPath& opened : lookedAt) {
        const auto same = [&](const DiskReport& r) { return SamePath(r.path, opened.path); };
        const auto it = std::find_if(rows.begin(), rows.end(), same);
        if (it != rows.end()) {
            reports_.push_back(*it);
            continue;
        }
        DiskReport report;
        report.path = Lower(opened.path);
        if (!opened.everOpened || opened.lastOpenFailed) {
            report.status = DiskStatus::CannotOpen;
            report.reason = openFailures_.ReasonFor(opened.path);
        }
        reports_.push_back(std::move(report));
    }
    // A listed row whose path was not seen among the opens cannot occur; keep it anyway.
    for (const DiskReport& row : rows) {
        if (FindReport(reports_, row.path) == nullptr) {
            reports_.push_back(row);
        }
    }

    const std::string warningCaption = NarrowAscii(form.lab_String_Warring.wideCaption) + ": ";
    notes_.clear();
    for (const std::string& box : ui_.Boxes()) {
        if (!box.starts_with(warningCaption)) {
            notes_.push_back(box);
        }
    }
    return reports_;
}

const DiskReport& Survey::Checked(const DiskReport& report) {
    for (DiskReport& kept : reports_) {
        if (&kept == &report && !kept.checked) {
            kept = ReportOfListedRow(kept.listedRow, true);
            form_->cbb_DeviceList.itemIndex = 0;
        }
    }
    return report;
}

DiskReport Survey::UncheckedRow(int row) const {
    const TForm1& form = *form_;
    DiskReport report;
    report.listedRow = row;
    report.checked = false;
    report.path = TerminatedView(form.DeviceTable[row].InterfacePath, kInterfacePathSize);
    report.listItem = form.cbb_DeviceList.items[static_cast<std::size_t>(row)];
    report.label = LabelOf(report.listItem);
    return report;
}

DiskReport Survey::ReportOfListedRow(int row, bool checkNow) {
    TForm1& form = *form_;
    if (checkNow) {
        form.cbb_DeviceList.itemIndex = row;
        form.ShowScreen(kScreenInitial);  // a failed check leaves the blank screen
        form.CheckFirmwareVersion();
    }
    DiskReport report = UncheckedRow(row);
    report.checked = true;
    report.chipType = form.CurrentChip;
    if (report.chipType < kChipCodeRows) {
        report.chipNumber = ChipCodeTable[report.chipType];
    }
    switch (form.VisibleScreen()) {
        case kScreenUpdateRequired:
            report.status = DiskStatus::UpdateRequired;
            break;
        case kScreenUpToDate:
            report.status = DiskStatus::UpToDate;
            break;
        case kScreenNotSupported:
            report.status = DiskStatus::NotSupported;
            break;
        default:
            report.status = report.chipType == kChipTypeTarget ? DiskStatus::VersionUnreadable
                                                               : DiskStatus::NotThisFamily;
            break;
    }
    if (report.status == DiskStatus::UpdateRequired || report.status == DiskStatus::UpToDate ||
        report.status == DiskStatus::NotSupported) {
        report.version = VersionDigits();
    }
    return report;
}

const DiskReport* FindReport(const std::vector<DiskReport>& reports, std::string_view path) {
    for (const DiskReport& report : reports) {
        if (SamePath(report.path, path)) {
            return &report;
        }
    }
    const DiskReport* byNode = nullptr;
    for (const DiskReport& report : reports) {
        if (SamePath(NodeOf(report.path), path)) {
            if (byNode != nullptr) {
                return nullptr;  // two disks behind the same node name: name the whole path
            }
            byNode = &report;
        }
    }
    return byNode;
}
