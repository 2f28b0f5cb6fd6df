// The argument vector the windows give QApplication: the program's name and nothing else.
// Qt takes its own options from that vector (-platform, -platformpluginpath, -style,
// -reverse, -qwindowgeometry ...), and -platformpluginpath with -platform loads a library
// from a folder of the caller's choosing. The windows read no options, and the tool runs as
// root when started through pkexec, so their command lines never reach Qt.
#pragma once

#include <array>
#include <string>

class ProgramNameArguments {
public:
    explicit ProgramNameArguments(const char* programName) : name_(programName) {}
    ProgramNameArguments(const ProgramNameArguments&) = delete;
    ProgramNameArguments& operator=(const ProgramNameArguments&) = delete;

    // QApplication keeps references to both for its whole life: keep this object longer.
    int& count() { return count_; }
    char** vector() { return vector_.data(); }

private:
    std::string name_;
    int count_ = 1;
    std::array<char*, 2> vector_{name_.data(), nullptr};
};
