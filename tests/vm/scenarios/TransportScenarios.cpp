// The tool's SG_IO transport against what usb-storage makes of a misbehaving device (a reply
// longer than asked for, one that never comes, a refused command), and its watch on the
// kernel's device events.
#include <algorithm>

#include "device/IDEAccess.h"
#include "linux/scsi/SgIoDeviceIo.h"
#include "tests/vm/scenarios/RecordingDeviceIo.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/WindowChecks.h"

namespace {

// The data-in timeout of the commands, and how long usb-storage may take beyond it to abort
// the command and reset the device under the emulator.
constexpr double kDataInSeconds = kDataInTimeout;
constexpr double kAbortSlackSeconds = 20;
constexpr std::uint32_t kOverrunBytes = 16;

bool AllZero(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

void TransportErrors(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    const std::string node = enclosure->Disk().sgNode;
    const std::string path = "usbstor#" + node;
    SgIoDeviceIo sgio;
    RecordingDeviceIo io(sgio);
    IDEAccess ide(io);
    std::vector<std::uint8_t> info(kBridgeInfoLength);
    std::uint32_t moved = 0;
    scenario.Check(ide.ReadBridgeInfo(path.c_str(), info.data(), kBridgeInfoLength, moved) == 1 &&
                       moved == kBridgeInfoLength,
                   "bridge info before the faults");

    // Twice the reply in one packet: usb-storage reports the babble as a failed command.
    const auto Last = [&] { return io.Exchanges().back().Text(); };
    enclosure->Control("fault overrun E0 " + std::to_string(kOverrunBytes));
    std::fill(info.begin(), info.end(), 0xAA);
    const int overrun = ide.ReadBridgeInfo(path.c_str(), info.data(), kBridgeInfoLength, moved);
    scenario.Note("reply longer than asked: " + Last());
    scenario.Check(overrun == 0, "a reply longer than asked for is a failure");

    // More than asked on a packet boundary: the status phase breaks and usb-storage resets.
    const long enablesBefore = enclosure->StateNumber("enables");
    enclosure->Control("fault overrun B5 " + std::to_string(kOverrunBytes));
    std::vector<std::uint8_t> vendor(512, 0xAA);
    const int phase = ide.VendorB5Read(path.c_str(), 0x64, 0x01, vendor.data(), 512);
    scenario.Note("reply longer than asked on a packet boundary: " + Last() + "; host " +
                  "configurations " + std::to_string(enablesBefore) + " -> " +
                  std::to_string(enclosure->StateNumber("enables")));
    scenario.Check(phase == 0, "a phase error is a failure");
    scenario.Check(AllZero(vendor), "nothing of a failed request reaches the caller");
    std::vector<std::uint8_t> inquiry(kInquiryLength);
    scenario.Check(ide.Inquiry(path.c_str(), inquiry.data(), kInquiryLength) == 1 &&
                       enclosure->Disk().sgNode == node,
                   "the disk stays and answers after the phase error");

    // No answer at all: the request times out after the data-in timeout.
    enclosure->Control("fault hang E0");
    const auto start = Clock::now();
    const int hung = ide.ReadBridgeInfo(path.c_str(), info.data(), kBridgeInfoLength, moved);
    const double seconds = Seconds(Clock::now() - start);
    scenario.Note("no answer: " + Last() + " after " + std::to_string(seconds) + " s");
    scenario.Check(hung == 0, "a request without an answer is a failure");
    scenario.Check(
        seconds >= kDataInSeconds - 0.5 && seconds < kDataInSeconds + kAbortSlackSeconds,
        "the request ended by its 10 s timeout, after " + std::to_string(seconds) + " s");
    scenario.Check(ide.Inquiry(path.c_str(), inquiry.data(), kInquiryLength) == 1,
                   "the disk answers after the timeout");

    // A refused command: CHECK CONDITION, and the sense is there for REQUEST SENSE.
    std::vector<std::uint8_t> xdata(4);
    scenario.Check(ide.ReadXdata(path.c_str(), xdata.data(), 0xFFFF, 4) == 0,
                   "a refused command is a failure: " + Last());
    scenario.Check(ide.RequestSense(path.c_str()) == 1, "REQUEST SENSE after it: " + Last());
    scenario.Note("gadget state: " + enclosure->Control("state"));
}

void DeviceChangeWatch(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    KernelDeviceEvents changes;
    scenario.events().DrainUntilQuiet(std::chrono::milliseconds(500));
    (void)changes.SinceLastLook();  // what the plug raised before the watch was quiet
    scenario.Check(!changes.SinceLastLook(), "no device change reported while nothing changes");
    if (!scenario.Unplug(*enclosure)) {
        return;
    }
    scenario.Check(changes.SinceLastLook(), "the unplug is reported");
    scenario.events().DrainUntilQuiet(std::chrono::milliseconds(500));
    (void)changes.SinceLastLook();
    scenario.Check(!changes.SinceLastLook(), "each change is reported once");
    if (scenario.Plug(*enclosure)) {
        scenario.Check(changes.SinceLastLook(), "the plug is reported");
    }
}
