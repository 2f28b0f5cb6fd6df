/*
 * Simulates a USB storage enclosure on Linux by building a gadget in configfs, mounting FunctionFS
 * for it and running a separate program that serves the USB function. Create does these steps in
 * that order and connects a Unix socket to the program; Plug and Unplug then write the gadget's
 * UDC attribute, which makes the disk appear to the kernel or go away. Control sends commands over
 * the socket, and the State methods parse the reply to one of them. Setup and plug calls report
 * failure as false with an error text, and the destructor takes the setup down again.
 */
#include "tests/vm/scenarios/EnclosureGadget.h"

#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/vm/common/SysFiles.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kGadgetRoot = "/sys/kernel/config/usb_gadget/";
constexpr const char* kFunctionFsRoot = "/dev/ffs/";
constexpr const char* kSocketRoot = "/run/";
constexpr const char* kVendorId = "0x6a4e";
constexpr const char* kProductId = "0x0760";
constexpr auto kPollInterval = 20ms;
// Under the emulator a plug takes about 2 s (1 s of it usb-storage's delay); leave room.
constexpr auto kPlugTimeout = 20s;
constexpr auto kUnplugTimeout = 10s;
constexpr auto kStartTimeout = 10s;
constexpr std::size_t kReplyChunk = 512;

// Polls `done` until it holds or `timeout` passes.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return true;
}

}  // namespace

EnclosureGadget::EnclosureGadget(std::string gadgetProgram, GadgetConfig config)
    : program_(std::move(gadgetProgram)),
      config_(std::move(config)),
      gadgetDir_(kGadgetRoot + config_.name),
      ffsDir_(kFunctionFsRoot + config_.name),
      socketPath_(kSocketRoot + config_.name + ".sock") {}

EnclosureGadget::~EnclosureGadget() {
    // Teardown runs roughly against the order of Create: unbind first, then stop and reap the
    // program, which closes its FunctionFS files so that the unmount can succeed, and clear
    // configfs last. The guards skip steps that were never reached, so an object whose Create
    // failed halfway is handled too.
    std::string ignored;
    if (plugged_) {
        Unplug(ignored);
    }
    control_.Reset();
    // A child_ of -1 must not get to kill, where it would signal every process the caller may
    // signal.
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
    }
    if (mounted_) {
        ::umount(ffsDir_.c_str());
    }
    RemoveGadgetTree();
}

bool EnclosureGadget::WriteGadgetTree(std::string& error) {
    const std::string strings = gadgetDir_ + "/strings/0x409";
    const std::string config = gadgetDir_ + "/configs/c.1";
    const std::string function = gadgetDir_ + "/functions/ffs." + config_.name;
    const std::pair<std::string, std::string> attributes[] = {
        {gadgetDir_ + "/idVendor", kVendorId},
        {gadgetDir_ + "/idProduct", kProductId},
        {gadgetDir_ + "/bcdUSB", "0x0200"},
        {strings + "/manufacturer", "Tolvi"},
        {strings + "/product", "R9 M.2 SSD Enclosure"},
        {strings + "/serialnumber", config_.serial},
        {config + "/MaxPower", "500"},
        {config + "/strings/0x409/configuration", "Mass Storage"},
    };
    // In configfs a mkdir creates the kernel object together with its attribute files, so the
    // directories have to exist before the values are written.
    if (!MakeDirectories(strings) || !MakeDirectories(config + "/strings/0x409") ||
        !MakeDirectories(function)) {
        error = "cannot create the gadget in configfs: " + std::string(std::strerror(errno));
        return false;
    }
    for (const auto& [path, value] : attributes) {
        if (!WriteAttribute(path, value)) {
            error = "cannot write " + path;
            return false;
        }
    }
    if (::symlink(function.c_str(), (config + "/ffs." + config_.name).c_str()) != 0 &&
        errno != EEXIST) {
        error = "cannot link the function into the configuration";
        return false;
    }
    return true;
}

void EnclosureGadget::RemoveGadgetTree() {
    const std::string config = gadgetDir_ + "/configs/c.1";
    ::unlink((config + "/ffs." + config_.name).c_str());
    // Children go before their parents, and the link above goes first, because configfs refuses to
    // remove a configuration that still holds a function. Results are ignored, so a partly built
    // tree is cleared as well.
    for (const std::string& dir :
         {config + "/strings/0x409", config, gadgetDir_ + "/functions/ffs." + config_.name,
          gadgetDir_ + "/strings/0x409", gadgetDir_}) {
        ::rmdir(dir.c_str());
    }
}

bool EnclosureGadget::Create(std::string& error) {
    if (!WriteGadgetTree(error)) {
        return false;
    }
    // The mount source has to be the instance name of the ffs function, which exists only once
    // WriteGadgetTree has made its directory.
    if (!MakeDirectories(ffsDir_) ||
        ::mount(config_.name.c_str(), ffsDir_.c_str(), "functionfs", 0, nullptr) != 0) {
        error = "cannot mount FunctionFS at " + ffsDir_ + ": " + std::strerror(errno);
        return false;
    }
    mounted_ = true;
    ::unlink(socketPath_.c_str());
    std::vector<std::string> args = {program_,        "--ffs",      ffsDir_,
                                     "--control",     socketPath_,  "--version",
                                     config_.version, "--udc-file", gadgetDir_ + "/UDC"};
    // argv points into the strings of args, so args must stay unchanged until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    if (::posix_spawn(&child_, program_.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        child_ = -1;
        error = "cannot start " + program_;
        return false;
    }
    if (!WaitFor([this] { return ConnectControl(); }, kStartTimeout)) {
        error = "the gadget program did not open its control socket";
        return false;
    }
    return true;
}

bool EnclosureGadget::ConnectControl() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.c_str(),
                std::min(socketPath_.size() + 1, sizeof address.sun_path - 1));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return false;
    }
    control_ = std::move(fd);
    return true;
}

bool EnclosureGadget::Plug(bool waitForDisk, std::string& error) {
    if (!WriteAttribute(gadgetDir_ + "/UDC", config_.udc)) {
        error = "cannot bind " + config_.name + " to " + config_.udc + ": " + std::strerror(errno);
        return false;
    }
    // Set before the wait, so that a plug whose disk never shows up is still unbound by the
    // destructor.
    plugged_ = true;
    if (waitForDisk && !WaitFor(
                           [this] {
                               // Looked up afresh on each poll. The nodes must exist in the file
                               // system as well, since sysfs can list a disk before its device
                               // nodes are made.
                               const ScsiDiskInfo disk = Disk();
                               return !disk.sgNode.empty() && !disk.blockNode.empty() &&
                                      PathExists(disk.sgNode) && PathExists(disk.blockNode);
                           },
                           kPlugTimeout)) {
        error = "no disk appeared for " + config_.name;
        return false;
    }
    pluggedAt_ = Clock::now();
    return true;
}

bool EnclosureGadget::Unplug(std::string& error, bool waitGone) {
    // A lone newline stands for an empty UDC name, which the kernel takes as the request to
    // unbind. plugged_ follows only Plug and Unplug; an unbind done by the gadget program leaves
    // it as it is.
    if (!WriteAttribute(gadgetDir_ + "/UDC", "\n")) {
        error = "cannot unbind " + config_.name + ": " + std::strerror(errno);
        return false;
    }
    plugged_ = false;
    if (waitGone && !WaitFor([this] { return Disk().sgNode.empty(); }, kUnplugTimeout)) {
        error = "the disk of " + config_.name + " did not go away";
        return false;
    }
    pluggedAt_ = Clock::now();
    return true;
}

std::string EnclosureGadget::Control(const std::string& command) {
    const std::string line = command + "\n";
    if (!control_ ||
        ::write(control_.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return "";
    }
    std::string reply;
    char chunk[kReplyChunk];
    // A stream socket may split a reply over several reads, so chunks are collected up to the
    // first newline. End of stream or an error gives the empty string, even if part of a line had
    // arrived.
    while (reply.find('\n') == std::string::npos) {
        const ssize_t count = ::read(control_.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return "";
        }
        reply.append(chunk, static_cast<std::size_t>(count));
    }
    return reply.substr(0, reply.find('\n'));
}

std::map<std::string, std::string> EnclosureGadget::State() {
    std::map<std::string, std::string> state;
    std::istringstream words(Control("state"));
    // Words without an equals sign are skipped: "ok image=1 flag=0x40" gives image 1 and flag
    // 0x40. A failed Control gives an empty map, and a repeated key keeps its last value.
    for (std::string word; words >> word;) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) {
            state[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return state;
}

std::string EnclosureGadget::StateField(const std::string& key) {
    const auto state = State();
    const auto found = state.find(key);
    return found == state.end() ? "" : found->second;
}

long EnclosureGadget::StateNumber(const std::string& key) {
    const std::string text = StateField(key);
    // Base 0 lets the prefix choose the base, so "0x40" gives 64 and "12" gives 12.
    return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 0);
}
