// Why candidate disks could not be opened, on standard error: a user who sees "No compatible
// USB device were found." can tell a missing access right or a device held by another program
// from a device that is not there. One line per path and device-list round (each listing of
// the disks starts a round), not one per command.
#pragma once

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "platform/DiskInterfaces.h"

// Why a node could not be opened with `error` (an errno value), with what to do about it.
std::string OpenFailureReason(int error);
// The line for `interfacePath` whose node could not be opened with `error`.
std::string OpenFailureLine(const char* interfacePath, int error);

class OpenFailureReport {
public:
    explicit OpenFailureReport(std::FILE* out = stderr) : out_(out) {}
    virtual ~OpenFailureReport() = default;
    OpenFailureReport(const OpenFailureReport&) = delete;
    OpenFailureReport& operator=(const OpenFailureReport&) = delete;

    void NewRound() { reported_.clear(); }
    // Writes the line unless this path was already reported in this round.
    virtual void OpenFailed(const char* interfacePath, int error);

private:
    std::FILE* out_;
    std::set<std::string> reported_;
};

// A disk list that starts a new round of the report each time it lists the disks.
class RoundStartingDiskInterfaces : public DiskInterfaces {
public:
    RoundStartingDiskInterfaces(DiskInterfaces& inner, OpenFailureReport& report)
        : inner_(inner), report_(report) {}

    std::unique_ptr<DiskInterfaceSet> GetPresentDisks() override {
        report_.NewRound();
        return inner_.GetPresentDisks();
    }

private:
    DiskInterfaces& inner_;
    OpenFailureReport& report_;
};
