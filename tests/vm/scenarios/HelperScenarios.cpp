// The privileged helper over the real kernel: what it needs of the kernel, an unprivileged
// user's update through it, and its cost against the direct route.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "device/CommandCdbs.h"
#include "firewall/HelperDeviceIo.h"
#include "linux/helperclient/BusHelperChannel.h"
#include "linux/helperclient/HelperBusNames.h"
#include "resources/TestImage.h"
#include "tests/vm/scenarios/BareSgIo.h"
#include "tests/vm/scenarios/GuestBus.h"
#include "tests/vm/scenarios/ProgramRun.h"
#include "tests/vm/scenarios/Scenarios.h"
#include "tests/vm/scenarios/WindowChecks.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kCliProgram = "/bin/korvant-fwupdate-cli";
constexpr const char* kScenarios = "/bin/fwvm-scenarios";
constexpr const char* kGadgetLog = "/tmp/helper-gadget.log";
constexpr auto kUpdateTimeout = 180s;
// Odd, so that Median has a true middle value.
constexpr int kRounds = 7;

// Works on its own copy, so the caller's order stays. `values` must not be empty. Seven values
// give index 3, the fourth smallest; an even count would give the upper of the two middle ones.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <std::size_t N>
std::vector<std::uint8_t> Of(const std::array<std::uint8_t, N>& cdb) {
    return {cdb.begin(), cdb.end()};
}

// Runs `check` in a child process and hands back the line it writes; the child may drop its
// capabilities or become another user first without touching the scenario's own.
std::string InChild(const std::function<std::string()>& check) {
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The child works on a copy of the parent's memory, so whatever `check` changes in its
        // captures is lost and only this line crosses the pipe. The child leaves by _exit, which
        // skips the parent's exit handlers and does not flush its copied stdio buffers a second
        // time.
        const std::string line = check();
        (void)!::write(pipe[1], line.data(), line.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    // The parent has closed its write end by now; otherwise read would not see the end of the data
    // when the child exits and this loop would hang.
    std::string line;
    char buffer[512];
    for (ssize_t got = 0; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return line;
}

// The least any helper costs a command: one request of a command's size to another process
// and an answer back, on a socket pair with nothing but read and write, in ms.
double ProcessRoundTrip(int calls) {
    constexpr std::size_t kMessage = 1100;  // a WRITE BUFFER piece and its fields
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        // A negative time marks that no socket pair could be made.
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        std::vector<char> buffer(kMessage);
        // The echo ends when the parent closes its end of the pair: read then gives 0 and the
        // child exits, which the parent's waitpid relies on.
        while (::read(pair[1], buffer.data(), buffer.size()) > 0 &&
               ::write(pair[1], buffer.data(), buffer.size()) > 0) {
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    std::vector<char> buffer(kMessage);
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        if (::write(pair[0], buffer.data(), buffer.size()) <= 0) {
            break;
        }
        // A stream socket may hand over the answer in parts, so one round counts as done only when
        // all 1100 bytes are back.
        for (std::size_t got = 0; got < buffer.size();) {
            const ssize_t n = ::read(pair[0], buffer.data() + got, buffer.size() - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    const auto took = Clock::now() - start;
    ::close(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The average of one round: 0.002 s for 100 calls would be 0.02 ms.
    return Seconds(took) * 1000.0 / calls;
}

// The group ids go first, because after setresuid the process may no longer change them. Real,
// effective and saved ids are all set, so no saved id leads back to root. Meant for a child of
// InChild, since the step cannot be undone.
bool BecomeGuestUser() {
    return ::setresgid(kGuestUser, kGuestUser, kGuestUser) == 0 &&
           ::setresuid(kGuestUser, kGuestUser, kGuestUser) == 0;
}

// Keeps two kinds of failure apart: "refused: " with the errno text when the ioctl itself failed,
// and the result's own text when the ioctl went through but the command did not end well.
// HelperCapabilities compares these words literally.
std::string Outcome(const SgResult& result) {
    if (!result.ioctlOk) {
        return std::string("refused: ") + std::strerror(result.error);
    }
    return result.Good() ? "good" : result.Text();
}

// An SG_IO vendor read of the bridge information block on `node`, opened read-write.
std::string VendorRead(const std::string& node, int flags) {
    BareSgIo io;
    if (!io.Open(node, flags)) {
        return std::string("open: ") + std::strerror(errno);
    }
    SgRequest request;
    request.cdb = Of(BridgeInfoCdb());
    request.data.resize(kBridgeInfoLength);
    return Outcome(io.Send(request));
}

// On a block device O_EXCL without O_CREAT asks for the exclusive claim, which fails with EBUSY
// while a mount or another exclusive open has it. The claim is given back at once by the close, so
// the probes that follow are not disturbed.
std::string Claim(const std::string& blockNode) {
    const int fd = ::open(blockNode.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::close(fd);
    return "good";
}

// The guest's system bus and polkitd started, and the enclosure plugged; null when either
// failed (the scenario says which).
std::unique_ptr<EnclosureGadget> PlugWithGuestBus(Scenario& scenario) {
    std::string problem;
    // The bus comes first, so nothing is plugged when it is not up.
    const bool up = GuestBusUp(problem);
    if (!scenario.Check(up, "the guest's system bus and polkitd: " + problem)) {
        return nullptr;
    }
    return scenario.PlugEnclosure(DefaultEnclosure());
}

}  // namespace

// Runs the same vendor read on the block node twice, in a child without capabilities and in this
// process with them. Only the pair shows that the missing capability causes the refusal.
void HelperCapabilities(Scenario& scenario) {
    auto enclosure = scenario.PlugEnclosure(DefaultEnclosure());
    if (!enclosure) {
        return;
    }
    const ScsiDiskInfo disk = enclosure->Disk();
    // Root without any capability, as the helper's unit runs it.
    const std::string capless = InChild([&] {
        // Done in the child because dropped capabilities cannot be regained; the root read further
        // down still needs them.
        if (!DropEveryCapability()) {
            return std::string("capset failed");
        }
        return "sg rw+excl: " + VendorRead(disk.sgNode, O_NONBLOCK | O_EXCL) +
               "; block claim: " + Claim(disk.blockNode) +
               "; vendor read on the block node: " + VendorRead(disk.blockNode, O_NONBLOCK);
    });
    scenario.Note("root without capabilities: " + capless);
    // The position 0 ties the match to the start of the line, so both leading parts must be
    // exactly "good". The third part is checked on its own by the end of the line.
    scenario.Check(
        capless.find("sg rw+excl: good; block claim: good;") == 0,
        "an sg node's commands and the block device's claim need no capability: " + capless);
    scenario.Check(capless.ends_with("vendor read on the block node: refused: " +
                                     std::string(std::strerror(EPERM))),
                   "a vendor command on the block node is refused without CAP_SYS_RAWIO");
    // The counterpart in the scenario's own process: were this read refused as well, the EPERM
    // above would say nothing about CAP_SYS_RAWIO.
    const std::string root = "vendor read on the block node with every capability: " +
                             VendorRead(disk.blockNode, O_NONBLOCK);
    scenario.Note(root);
    scenario.Check(root.ends_with("good"), root);
}

// Goes from the outside in: the user is shut out of the node, the update works through the helper,
// the helper turns down requests it should not carry out, and the gadget's log tells what reached
// the bridge. The log runs from before the update until after the hand-written client, so its
// counts cover both.
void HelperUnprivilegedUpdate(Scenario& scenario) {
    auto enclosure = PlugWithGuestBus(scenario);
    if (!enclosure) {
        return;
    }
    {
        // This tool is needed only to tell the gadget the image; the block ends its life before
        // the update starts.
        ToolUnderTest imageSource;
        if (!TellGadgetTheImage(scenario, imageSource, *enclosure)) {
            return;
        }
    }
    const ScsiDiskInfo disk = enclosure->Disk();
    // The device path is the prefix and the node, for example "usbstor#/dev/sg2" for /dev/sg2. The
    // command line program and the hand-written client both name the device by it.
    const std::string path = "usbstor#" + disk.sgNode;
    // The user cannot open the sg node itself.
    const std::string own = InChild([&] {
        if (!BecomeGuestUser()) {
            return std::string("setresuid failed");
        }
        const int fd = ::open(disk.sgNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return std::string("opened");
        }
        return std::string(std::strerror(errno));
    });
    // The child's other answers, "opened" and "setresuid failed", differ from the EACCES text and
    // fail this check too.
    scenario.Check(own == std::strerror(EACCES),
                   "the test user cannot open " + disk.sgNode + ": " + own);

    // Has to be on before the update, or the count of WRITE BUFFER pieces at the end would come
    // out short.
    if (!scenario.Check(enclosure->Control(std::string("log ") + kGadgetLog) == "ok",
                        "start the gadget's command log")) {
        return;
    }
    // The update through the helper.
    const ProgramRun run =
        RunProgram({kScenarios, "--as-user", kCliProgram, "update", "--yes", "--device", path},
                   kUpdateTimeout);
    scenario.Note("the test user's korvant-fwupdate-cli update --yes: " + run.Text());
    scenario.Check(run.exited && run.exitCode == 0, "the update exited with 0: " + run.Text());
    // The exit code alone does not tell which route the program took; this line on its error
    // output does.
    scenario.Check(
        run.err.find("Reaching the devices through korvant-fwupdate-helper") != std::string::npos,
        "through the helper: " + run.err.substr(0, 200));
    // Asks the gadget rather than the program, so the result does not rest on the program's own
    // word.
    scenario.Check(enclosure->StateField("image") == "1" && enclosure->StateField("flag") == "0x40",
                   "image and NVRAM flag on the bridge: " + enclosure->Control("state"));

    // A client of the user's own, written by hand.
    const std::string refused = InChild([&] {
        // The user is changed before connecting, because the bus takes a caller's identity from
        // the credentials of its connection. A connection made as root would be judged as root.
        if (!BecomeGuestUser()) {
            return std::string("setresuid failed");
        }
        PollBusWait wait;
        std::string why;
        auto channel = BusHelperChannel::Connect(wait, why);
        if (!channel) {
            return "no bus: " + why;
        }
        // Sends one request and turns the outcome into text, in the order in which it can fail:
        // the request was lost, the open was refused, the command was refused, or it was let
        // through and then "carried out" or "failed". The checks below search for these texts.
        const auto send = [&](ShareMode share, const std::vector<std::uint8_t>& cdb, bool dataIn,
                              std::uint32_t length, const std::vector<std::uint8_t>& data) {
            RawDeviceRequest raw;
            raw.cdb = cdb;
            raw.direction = dataIn ? kScsiIoctlDataIn : kScsiIoctlDataOut;
            raw.transferLength = length;
            raw.timeout = RequestTimeout(cdb.data(), static_cast<std::uint8_t>(cdb.size()), dataIn);
            raw.dataOut = data;
            GuardedOpen open;
            GuardedReply reply;
            if (!channel->Request(path, share, raw, open, reply, why)) {
                return "lost: " + why;
            }
            if (!open.verdict.Allowed() || !open.opened) {
                return "open refused: " + DescribeRefusal(open.verdict);
            }
            return reply.verdict.Allowed()
                       ? std::string(reply.carriedOut ? "carried out" : "failed")
                       : DescribeRefusal(reply.verdict);
        };
        // Bytes 7 and 8 hold the block count, here 8, which with 512-byte blocks makes the 4096
        // bytes asked for in the next line.
        const std::vector<std::uint8_t> read10{0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0};
        std::string line = "READ(10): " + send(ShareMode::ReadWrite, read10, true, 4096, {});
        // The changed piece is sent between BeginUpdate and EndUpdate. What the session and the
        // info read answer goes into the noted line only; the checks look at the READ(10) and the
        // changed piece.
        const HelperSession session = channel->BeginUpdate(path);
        line += " | session: " + std::string(session.begun ? "begun" : session.refusal);
        line += " | info: " + send(ShareMode::ReadWrite, Of(BridgeInfoCdb()), true, 16, {});
        // A right piece of the image from offset 4096 with a single bit flipped at index 100. The
        // refusal must therefore name byte 4096 + 100 = 4196, which shows that the data is
        // compared byte by byte and not just by length or offset.
        std::vector<std::uint8_t> piece(1024);
        for (std::uint32_t i = 0; i < piece.size(); ++i) {
            piece[i] = TestImageByte(4096 + i);
        }
        piece[100] ^= 0x01;
        line +=
            " | changed piece: " +
            send(ShareMode::Exclusive, Of(WriteBufferCdb(0x0E, 0, 4096, 1024)), false, 1024, piece);
        channel->EndUpdate();
        return line;
    });
    scenario.Note("hand-written client: " + refused);
    // The first "READ(10)" is the label set above, the second begins the refusal's own text.
    // Position 0 holds because this request is the first of the line.
    scenario.Check(refused.find("READ(10): READ(10) (opcode 0x28) is not a command of the "
                                "bridge's command set") == 0,
                   "READ(10) refused: " + refused);
    scenario.Check(refused.find("changed piece: WRITE BUFFER data differing from the helper's "
                                "image at byte 4196") != std::string::npos,
                   "a WRITE BUFFER of changed bytes refused: " + refused);
    // Logging stops before the file is read, so no further line is added while the loop runs.
    enclosure->Control("log off");

    // What reached the bridge: commands of the command set, and the kernel's own.
    std::ifstream log(kGadgetLog);
    std::size_t ofTheSet = 0;
    std::size_t writes = 0;
    // The second field of a log line, between its first and second space, is the command in hex.
    // "12000000" there gives the bytes 0x12, 0, 0, 0. When no second space follows, the field runs
    // to the end of the line.
    for (std::string line; std::getline(log, line);) {
        const std::size_t start = line.find(' ') + 1;
        const std::string hex = line.substr(start, line.find(' ', start) - start);
        std::vector<std::uint8_t> cdb;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            cdb.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        const auto decoded = DecodeCdb(cdb);
        // The kernel's own: TEST UNIT READY, usb-storage's REQUEST SENSE, sd's MODE SENSE and
        // READ CAPACITY, never a read or write of the disk.
        const bool kernelOwn =
            !cdb.empty() && (cdb[0] == 0x00 || cdb[0] == 0x03 || cdb[0] == 0x1A || cdb[0] == 0x25);
        // A command that is neither decoded nor one of the four opcodes above fails the scenario,
        // with the log line as the message.
        scenario.Check(decoded.has_value() || kernelOwn, "the gadget received " + line);
        ofTheSet += decoded ? 1 : 0;
        writes += decoded && decoded->command == BridgeCommand::WriteBuffer ? 1 : 0;
    }
    scenario.Note(std::to_string(ofTheSet) + " commands of the command set received, " +
                  std::to_string(writes) + " WRITE BUFFER");
    // An exact count, not a minimum: the hand-written client's changed piece would make it 66 if
    // it got through, and a repeated piece would show as well.
    scenario.Check(writes == 65,
                   "the update's 65 WRITE BUFFER pieces and no other: " + std::to_string(writes));
}

// Drives two windows over one enclosure, one with direct access and one through the helper, and
// times the single trips first and then whole updates and refreshes. The checks cover that each
// step works; the times are measured and noted but do not fail the scenario.
void HelperAgainstDirect(Scenario& scenario) {
    auto enclosure = PlugWithGuestBus(scenario);
    if (!enclosure) {
        return;
    }
    ToolUnderTest direct;
    direct.Start();
    if (!scenario.Check(direct.Screen() == kScreenUpdateRequired,
                        "direct: update-required screen")) {
        return;
    }
    PollBusWait wait;
    std::string why;
    auto channel = BusHelperChannel::Connect(wait, why);
    if (!scenario.Check(channel != nullptr, "the system bus: " + why)) {
        return;
    }
    // Sleeps through the direct tool's io and sends through `channel`, so both must outlive it.
    // The order of declaration sees to that, and `viaHelper`, which uses this object, comes after
    // it for the same reason.
    HelperDeviceIo helperIo(
        *channel, [&](std::uint32_t ms) { direct.io().Sleep(ms); },
        [&](const std::string& line) { scenario.Note("helper: " + line); });
    ToolUnderTest viaHelper;
    viaHelper.Start(helperIo, viaHelper.disks(), &helperIo);
    if (!scenario.Check(viaHelper.Screen() == kScreenUpdateRequired,
                        "through the helper: update-required screen")) {
        return;
    }
    // Where the time goes: a bus round trip to the helper, and one INQUIRY through it (one
    // call on the direct connection) and directly.
    {
        // These small figures are averages over 100 calls, unlike the medians of the rounds below.
        constexpr int kCalls = 100;
        const std::string path = "usbstor#" + enclosure->Disk().sgNode;
        // Ping carries no arguments and gets an empty answer, so the time is that of the message's
        // way through the bus and back.
        auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            SdBusError error;
            sd_bus_message* reply = nullptr;
            (void)sd_bus_call_method(channel->Bus(), kHelperBusName, kHelperObjectPath,
                                     "org.freedesktop.DBus.Peer", "Ping", error.get(), &reply, "");
            sd_bus_message_unref(reply);
        }
        scenario.Measure("bus_round_trip", Seconds(Clock::now() - start) * 1000.0 / kCalls, "ms");
        scenario.Measure("process_round_trip", ProcessRoundTrip(kCalls), "ms");
        // The programs' calls take the direct connection the helper gives.
        scenario.Check(channel->ConnectDirectly(), "a direct connection to the helper");
        // The same Ping without a destination name: on a direct connection there is no bus daemon
        // to route by it. The difference from bus_round_trip is what the daemon in between costs.
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            SdBusError error;
            sd_bus_message* reply = nullptr;
            (void)sd_bus_call_method(channel->Calls(), nullptr, kHelperObjectPath,
                                     "org.freedesktop.DBus.Peer", "Ping", error.get(), &reply, "");
            sd_bus_message_unref(reply);
        }
        scenario.Measure("direct_round_trip", Seconds(Clock::now() - start) * 1000.0 / kCalls,
                         "ms");
        std::uint8_t inquiry[kInquiryLength] = {};
        // The same IDEAccess call as the direct tool's, laid over the helper's io, so the two
        // INQUIRY figures differ by the route alone.
        IDEAccess helperIde(helperIo);
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            helperIde.Inquiry(path.c_str(), inquiry, kInquiryLength);
        }
        scenario.Measure("helper_inquiry", Seconds(Clock::now() - start) * 1000.0 / kCalls, "ms");
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            direct.ide().Inquiry(path.c_str(), inquiry, kInquiryLength);
        }
        scenario.Measure("direct_inquiry", Seconds(Clock::now() - start) * 1000.0 / kCalls, "ms");
    }
    std::vector<double> directUpdate, helperUpdate, directRefresh, helperRefresh, ratios, extra;
    // Each round times both routes one after the other, so a slow spell of the guest tends to
    // touch both halves of a pair instead of one route only.
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        scenario.Check(direct.ClickUpdate(), "direct update of round " + std::to_string(round + 1));
        directUpdate.push_back(Seconds(Clock::now() - start) * 1000.0);
        start = Clock::now();
        scenario.Check(viaHelper.ClickUpdate(),
                       "update through the helper of round " + std::to_string(round + 1));
        helperUpdate.push_back(Seconds(Clock::now() - start) * 1000.0);
        start = Clock::now();
        direct.form().btn_RefreshClick(&direct.form().btn_Refresh);
        directRefresh.push_back(Seconds(Clock::now() - start) * 1000.0);
        start = Clock::now();
        viaHelper.form().btn_RefreshClick(&viaHelper.form().btn_Refresh);
        helperRefresh.push_back(Seconds(Clock::now() - start) * 1000.0);
        // Compared within the round: 210 ms against 200 ms gives 1.05. The median is later taken
        // of these ratios, which is not the same as the ratio of the two medians.
        ratios.push_back(helperUpdate.back() / directUpdate.back());
        // For refreshes the difference counts, not the ratio: 58 ms against 50 ms gives 8 ms
        // extra. It may be negative when the direct one was slower.
        extra.push_back(helperRefresh.back() - directRefresh.back());
    }
    // With seven rounds, up to three slow outliers cannot push the median beyond the values of the
    // others.
    const double ratio = Median(ratios);
    const double refreshExtra = Median(extra);
    scenario.Measure("update_direct_median", Median(directUpdate), "ms");
    scenario.Measure("update_helper_median", Median(helperUpdate), "ms");
    scenario.Measure("update_helper_ratio", ratio, "x");
    scenario.Measure("refresh_direct_median", Median(directRefresh), "ms");
    scenario.Measure("refresh_helper_median", Median(helperRefresh), "ms");
    scenario.Measure("refresh_helper_extra", refreshExtra, "ms");
    // Both limits, 1.10 here and 10 ms below, only choose the wording of a note.
    scenario.Note(ratio <= 1.10
                      ? "the update through the helper is within 1.10 of the direct one"
                      : "the update through the helper is NOT within 1.10 of the direct one");
    scenario.Note(refreshExtra <= 10.0 ? "a refresh through the helper takes at most 10 ms more"
                                       : "a refresh through the helper takes MORE than 10 ms more");
}
