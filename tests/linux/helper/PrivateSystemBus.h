// A bus daemon of the test's own taken for the system bus by the test and every program it
// starts (DBUS_SYSTEM_BUS_ADDRESS): the helper's packaged activation file in its service
// folder, its Exec line pointing at the tests' helper; polkit played by python3-dbusmock's
// polkitd template; a monitor that sees every method call on the bus. Waits are for events on
// the bus, each bounded by a deadline that only a broken run reaches.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linux/helperclient/SdBusPtr.h"
#include "tests/linux/helper/Subprocess.h"

class PrivateSystemBus {
public:
    // A method call the monitor saw.
    struct Call {
        std::string sender;
        std::string destination;
        std::string interface;
        std::string member;
    };
    // What the tests' helper says of one enclosure.
    struct Enclosure {
        bool held = false;
        std::uint32_t writes = 0;
        bool holdsImage = false;
        std::uint8_t flag = 0;
        std::uint32_t exchanges = 0;
    };

    // `helperOptions`: the tests' helper's options, put on the activation file's Exec line.
    explicit PrivateSystemBus(const std::string& helperOptions = "");
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // Empty when the bus, the monitor and the polkit mock are up; otherwise why not.
    const std::string& Problem() const { return problem_; }
    const std::string& Address() const { return address_; }
    const std::string& Folder() const { return folder_; }
    sd_bus* Bus() const { return bus_.get(); }

    // polkit's answers: the actions allowed, and those whose check hangs until released.
    void Allow(const std::vector<std::string>& actions);
    void Hang(const std::vector<std::string>& actions);
    void ReleaseHangingChecks();
    // The checks polkit was asked, in order: (subject kind, subject name, action, flags).
    struct Check {
        std::string kind;
        std::string name;
        std::string action;
        std::uint32_t flags = 0;
    };
    std::vector<Check> Checks();

    // Dispatches the monitor until `seen` holds for the calls seen so far; false at the
    // deadline.
    bool WaitForCall(const std::function<bool(const std::vector<Call>&)>& seen);
    // Waits until `name` has no owner on the bus; false at the deadline.
    bool WaitUntilGone(const std::string& name);
    Enclosure State(const std::string& path);

private:
    std::string Start(const std::string& helperOptions);
    bool StartMonitor();
    bool WaitUntilOwned(const std::string& name);
    // Calls a method of the polkit mock that takes a list of actions.
    void CallMock(const char* method, const std::vector<std::string>& actions);

    std::string folder_;
    std::string address_;
    pid_t daemon_ = -1;
    std::unique_ptr<Subprocess> polkit_;
    SdBusPtr bus_;
    SdBusPtr monitor_;
    SdBusSlotPtr filter_;
    std::vector<Call> calls_;
    std::string problem_;
};
