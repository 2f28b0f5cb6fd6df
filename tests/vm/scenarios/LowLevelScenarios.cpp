// Scenarios that look at the kernel itself, below the tool.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tests/vm/scenarios/BareSgIo.h"
#include "tests/vm/scenarios/NodeHolder.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/SysfsDisks.h"

namespace {

using namespace std::chrono_literals;

// Passed to DrainUntilQuiet after a plug or unplug, where the kernel raises its events over some
// time; clearing old events before the plug uses 10 ms instead.
constexpr auto kEventQuiet = 1500ms;

// Stops at the end of `bytes`, so asking for more than there is gives a shorter text. The bytes F4
// E7 become "F4E7"; `byte` holds two digits and the closing zero.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    std::string text;
    char byte[4];
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

// Equal events fall together into one sorted text, so the number of events must be taken from the
// vector.
std::set<std::string> EventTexts(const std::vector<KernelUevent>& events) {
    std::set<std::string> texts;
    for (const auto& event : events) {
        texts.insert(event.Text());
    }
    return texts;
}

// Demands that each expected event came at least once. Their order, repeats and further events are
// not judged; they show only in the note, whose number counts repeats while its list does not.
void CheckEvents(Scenario& scenario, const std::vector<KernelUevent>& events,
                 std::initializer_list<const char*> expected, const char* when) {
    const auto texts = EventTexts(events);
    std::string seen;
    for (const auto& text : texts) {
        seen += (seen.empty() ? "" : ", ") + text;
    }
    scenario.Note(std::string(when) + " raised " + std::to_string(events.size()) +
                  " events: " + seen);
    for (const char* event : expected) {
        scenario.Check(texts.count(event) != 0, std::string(when) + " raised no \"" + event + "\"");
    }
}

// Gives 0 when the open worked and the errno otherwise. The descriptor is closed at once, so the
// probe does not itself hold the node for the next one.
int OpenErrno(const std::string& node, int flags) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | flags);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno;
}

}  // namespace

void KernelEnumeration(Scenario& scenario) {
    // Takes away what earlier steps raised, so that the events checked after the plug belong to
    // it.
    scenario.events().DrainUntilQuiet(10ms);
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    CheckEvents(scenario, scenario.events().DrainUntilQuiet(kEventQuiet),
                {"add usb/usb_device", "add usb/usb_interface", "bind usb/usb_interface",
                 "add block/disk", "add scsi_generic"},
                "plug");
    const ScsiDiskInfo disk = enclosure->Disk();
    scenario.Check(disk.usbDriver == "usb-storage",
                   "enclosure driver is \"" + disk.usbDriver + "\"");
    scenario.Check(disk.usbVendor == "6a4e", "enclosure vendor is " + disk.usbVendor);
    scenario.Note("enclosure at " + disk.sgNode + " and " + disk.blockNode);

    int usbStorage = 0, uas = 0;
    for (const ScsiDiskInfo& other : ListScsiDisks()) {
        scenario.Note("disk " + other.sgNode + " " + other.blockNode +
                      " driver=" + other.usbDriver + " vendor=" + other.usbVendor +
                      " serial=" + other.usbSerial);
        // Each comparison adds 0 or 1. The enclosure runs on usb-storage too, so its vendor is
        // left out here and only the other usb-storage disks are counted.
        usbStorage += other.usbDriver == "usb-storage" && other.usbVendor != "6a4e";
        uas += other.usbDriver == "uas";
    }
    scenario.Check(usbStorage == 1, "QEMU usb-storage disks: " + std::to_string(usbStorage));
    scenario.Check(uas == 1, "QEMU uas disks: " + std::to_string(uas));

    // The events are looked at only after a successful unplug.
    if (scenario.Unplug(*enclosure)) {
        CheckEvents(scenario, scenario.events().DrainUntilQuiet(kEventQuiet),
                    {"remove usb/usb_device", "remove block/disk", "unbind usb/usb_interface"},
                    "unplug");
    }
}

void BareBridgeCommands(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    BareSgIo sg;
    // A missing enclosure ends the condition before Disk() is called on it.
    if (!enclosure || !scenario.Check(sg.Open(enclosure->Disk().sgNode), "open the sg node")) {
        return;
    }
    // Byte 4 is the allocation length, 40, which matches the buffer. The identity checked below
    // lies in bytes 36 to 39, just behind the 36 bytes of standard INQUIRY data.
    SgRequest inquiry{
        {0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0}, true, std::vector<std::uint8_t>(40)};
    const SgResult inquiryResult = sg.Send(inquiry);
    scenario.Check(inquiryResult.Good() && inquiryResult.moved == 40,
                   "INQUIRY: " + inquiryResult.Text());
    scenario.Check(std::string(inquiry.data.begin() + 36, inquiry.data.end()) == "k760",
                   "INQUIRY identity " + Hex(inquiry.data, 36, 4));

    SgRequest info{
        {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, std::vector<std::uint8_t>(16)};
    const SgResult infoResult = sg.Send(info);
    scenario.Check(infoResult.Good() && infoResult.moved == 16,
                   "bridge info: " + infoResult.Text());
    // Bytes 0 to 3 and 12 to 15 are compared; the eight between them appear only in the message.
    scenario.Check(Hex(info.data, 0, 4) == "F4E76A4E" && Hex(info.data, 12, 4) == "00020009",
                   "bridge info block " + Hex(info.data, 0, 16));

    // More asked than the bridge has: the rest is the residue.
    SgRequest longInquiry{{0x12, 0, 0, 0, 96, 0}, true, std::vector<std::uint8_t>(96)};
    // 96 bytes asked and 40 there leave a residue of 56. The command still counts as good, so a
    // caller has to look at `moved` to know how much of the buffer is filled.
    const SgResult longResult = sg.Send(longInquiry);
    scenario.Check(longResult.Good() && longResult.moved == 40,
                   "INQUIRY for 96 bytes: " + longResult.Text());

    // A command the bridge refuses: CHECK CONDITION, and the sense usb-storage fetched.
    const long senseBefore = enclosure->StateNumber("sense_after_failure");
    SgRequest refused{
        {0xDF, 0x10, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0x00}, true, std::vector<std::uint8_t>(4)};
    const SgResult refusedResult = sg.Send(refused);
    // The refusal comes back as SCSI status 0x02 with the ioctl itself successful and no host
    // error, so a caller that looks at the ioctl's return alone would miss it.
    scenario.Check(
        refusedResult.ioctlOk && refusedResult.status == 0x02 && refusedResult.hostStatus == 0,
        "refused command: " + refusedResult.Text());
    // In fixed-format sense the low half of byte 2 is the key, 5 for an illegal request, and byte
    // 12 the additional code, 0x20 for an invalid command operation code. The size is tested first
    // because bytes 2 and 12 are read after it.
    scenario.Check(refusedResult.sense.size() >= 14 && (refusedResult.sense[2] & 0x0F) == 0x05 &&
                       refusedResult.sense[12] == 0x20,
                   "sense of the refused command: " + Hex(refusedResult.sense, 0, 18));
    scenario.Check(enclosure->StateNumber("sense_after_failure") == senseBefore + 1,
                   "usb-storage fetched the sense once after the failure");
    // Asked after all the commands, so it also shows that the refused one led to no reset.
    scenario.Check(
        enclosure->StateNumber("resets") == 0 && enclosure->StateNumber("invalid_cbw") == 0,
        "transport clean: " + enclosure->Control("state"));
    scenario.Note("gadget state: " + enclosure->Control("state"));
    scenario.Note("gadget commands: " + enclosure->Control("counts"));
}

// Checks that a second exclusive open of the same node gives EBUSY. How a shared open fares, and
// whether holding the block node affects the sg node, is only noted.
void ExclusiveOpens(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    const ScsiDiskInfo disk = enclosure->Disk();
    {
        // Each holder lives in a block of its own, so the two cases are probed one after the
        // other.
        NodeHolder holder;
        if (scenario.Check(holder.Hold(disk.sgNode), "a second program opens the sg node O_EXCL")) {
            // O_NONBLOCK matters here: without it the sg driver lets an O_EXCL open wait for the
            // holder instead of failing with EBUSY.
            const int exclusive = OpenErrno(disk.sgNode, O_EXCL | O_NONBLOCK);
            const int shared = OpenErrno(disk.sgNode, O_NONBLOCK);
            scenario.Check(exclusive == EBUSY, "O_EXCL open of a held sg node: " +
                                                   std::string(std::strerror(exclusive)));
            scenario.Note("shared non-blocking open of a held sg node: " +
                          std::string(shared == 0 ? "opens" : std::strerror(shared)));
        }
    }
    {
        NodeHolder holder;
        if (scenario.Check(holder.Hold(disk.blockNode),
                           "a second program opens the block node O_EXCL")) {
            // The two nodes lead to the same disk through different drivers, so both are tried
            // while only the block node is held.
            const int sgExclusive = OpenErrno(disk.sgNode, O_EXCL | O_NONBLOCK);
            const int blockExclusive = OpenErrno(disk.blockNode, O_EXCL | O_NONBLOCK);
            scenario.Check(blockExclusive == EBUSY, "O_EXCL open of a held block node: " +
                                                        std::string(std::strerror(blockExclusive)));
            scenario.Note("O_EXCL open of the sg node while the block node is held: " +
                          std::string(sgExclusive == 0 ? "opens" : std::strerror(sgExclusive)));
        }
    }
}
