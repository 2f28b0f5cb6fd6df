/*
 * Runs the device-list refresh on a form that is created at the first Run and reused later, then
 * serves that form's last result through Rows, Choice and Notes. Version checks go through
 * Checked, which has the form update the row in place, so references into the rows show the new
 * verdict. A later Run refreshes the same form, so callers copy a row they need beyond it. The
 * free functions turn verdicts into text and find a row by path.
 */
#include "cli/Survey.h"

#include <algorithm>

#include "ui/DeviceListRefresh.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Cuts at the first '#': "a#b#c" gives "b#c", and a path without '#' comes back whole.
std::string_view NodeOf(std::string_view path) {
    const std::size_t hash = path.find('#');
    return hash == std::string_view::npos ? path : path.substr(hash + 1);
}

// Rows and Notes return references into this object before the first Run, so it must have static
// lifetime; a local would leave them dangling.
const RefreshResult kNoRefresh;

}  // namespace

std::string_view StatusText(DiskVerdict verdict) {
    switch (verdict) {
        case DiskVerdict::NotChecked:
            return "not checked";
        case DiskVerdict::UpdateRequired:
            return "update required";
        case DiskVerdict::UpToDate:
            return "up to date";
        case DiskVerdict::NotSupported:
            return "not supported";
        case DiskVerdict::NotThisFamily:
            return "not a bridge of this family";
        case DiskVerdict::VersionUnreadable:
            return "version unreadable";
        case DiskVerdict::CannotOpen:
            return "cannot be opened";
    }
    return "";
}

std::string_view StatusKey(DiskVerdict verdict) {
    switch (verdict) {
        case DiskVerdict::NotChecked:
            return "not-checked";
        case DiskVerdict::UpdateRequired:
            return "update-required";
        case DiskVerdict::UpToDate:
            return "up-to-date";
        case DiskVerdict::NotSupported:
            return "not-supported";
        case DiskVerdict::NotThisFamily:
            return "not-this-family";
        case DiskVerdict::VersionUnreadable:
            return "version-unreadable";
        case DiskVerdict::CannotOpen:
            return "cannot-open";
    }
    return "";
}

// The form is built from ports_, which is given ui_, so the member order in the class matters:
// form_ is declared last and is therefore destroyed first.
Survey::Survey(DeviceIo& io, DiskInterfaces& disks, ResourceStore& resources,
               const OpenFailureReasons& openFailures)
    : io_(io), ports_{io, disks, resources, ui_, nullptr, nullptr, &openFailures} {}

Survey::~Survey() = default;

const std::vector<DiskRow>& Survey::Run(VersionChecks checks) {
    UpdateBusy = 0;
    if (!form_) {
        form_ = std::make_unique<TForm1>(ports_);  // its constructor runs the first refresh
    } else {
        form_->btn_RefreshClick(&form_->btn_Refresh);
    }
    if (checks == VersionChecks::EveryBridge) {
        for (const DiskRow& row : Rows()) {
            Checked(row);
        }
    }
    return Rows();
}

// Needs an earlier Run, since it dereferences form_, and a row taken from Rows, or the returned
// reference would not show the new verdict. A row with a negative listedRow, or one already
// judged, is returned unchanged.
const DiskRow& Survey::Checked(const DiskRow& row) {
    if (row.verdict == DiskVerdict::NotChecked && row.listedRow >= 0) {
        CheckListedDevice(*form_, row.listedRow);  // the verdict lands in the same row
    }
    return row;
}

const std::vector<DiskRow>& Survey::Rows() const {
    return (form_ ? form_->LastRefresh() : kNoRefresh).disks;
}

RefreshChoice Survey::Choice() const {
    return (form_ ? form_->LastRefresh() : kNoRefresh).choice;
}

const std::vector<std::string>& Survey::Notes() const {
    return (form_ ? form_->LastRefresh() : kNoRefresh).notes;
}

bool SamePath(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

const DiskRow* FindDisk(const std::vector<DiskRow>& rows, std::string_view path) {
    for (const DiskRow& row : rows) {
        if (SamePath(row.path, path)) {
            return &row;
        }
    }
    // Node names are tried only after no whole path matched, so an exact path wins even if another
    // disk's node has the same text.
    const DiskRow* byNode = nullptr;
    for (const DiskRow& row : rows) {
        if (SamePath(NodeOf(row.path), path)) {
            if (byNode != nullptr) {
                return nullptr;  // two disks behind the same node name: name the whole path
            }
            byNode = &row;
        }
    }
    return byNode;
}
