// What the update engine tells its observer: each phase with its pieces, each failed attempt
// and the outcome with its reason. The observer changes nothing the engine sends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/UpdateRig.h"
#include "update/UpdateObserver.h"

namespace {

// One line per phase ("write#1 65 pieces: 65 done"), per failed attempt and for the end.
class RecordingObserver : public UpdateObserver {
public:
    // Opens a new line and resets the counter, so a phase without pieces, such as the flag, still
    // reads "0 done".
    void PhaseStarted(UpdatePhase phase, int attempt, std::uint32_t pieces) override {
        // Indexed by the numeric value of the phase, so the order here must follow the enumerators
        // of UpdatePhase.
        const char* names[] = {"loader", "write", "read-back", "flag"};
        lines.push_back(std::string(names[static_cast<int>(phase)]) + "#" +
                        std::to_string(attempt) + " " + std::to_string(pieces) + " pieces: ");
        done_ = 0;
        Count();
    }
    void PieceDone(UpdatePhase /*phase*/, std::uint32_t piece, std::uint32_t /*pieces*/) override {
        // Pieces count from 1 within each phase; a skipped, repeated or late piece breaks the step
        // of one from done_.
        EXPECT_EQ(piece, done_ + 1) << "pieces are told in order, once each";
        done_ = piece;
        Count();
    }
    void AttemptFailed(int attempt, const UpdateFailure& failure) override {
        lines.push_back("attempt " + std::to_string(attempt) +
                        " failed: " + DescribeUpdateFailure(failure));
    }
    void Finished(const UpdateFailure& failure) override {
        lines.push_back("finished: " + DescribeUpdateFailure(failure));
    }

    std::vector<std::string> lines;

private:
    // Rewrites the tail of the newest line in place, so a phase keeps one line however many pieces
    // it has: "write#1 65 pieces: 11 done" becomes "write#1 65 pieces: 12 done". It needs a line
    // to exist and that line to be the phase's own, so PhaseStarted has to come before the first
    // PieceDone.
    void Count() {
        std::string& line = lines.back();
        line = line.substr(0, line.find(": ") + 2) + std::to_string(done_) + " done";
    }
    std::uint32_t done_ = 0;
};

struct ObserverCase {
    const char* name;
    // Prepares faults on the fresh rig before the update runs; the success case leaves it as it
    // is.
    std::function<void(UpdateRig&)> arrange;
    std::vector<std::string> lines;
};

class UpdateObserved : public ::testing::TestWithParam<ObserverCase> {};

TEST_P(UpdateObserved, HearsEveryPhaseAndPiece) {
    UpdateRig rig;
    GetParam().arrange(rig);
    RecordingObserver observer;
    UpdateFailure failure;
    ::UpdateBridge(rig.ide, rig.images, rig.ui, kBridgePath, kChipTypeTarget, failure, &observer);
    EXPECT_EQ(observer.lines, GetParam().lines);
}

// In AReadBackThatDiffers, byte 2000 lies in the second piece (1024 to 2047), yet all 65 are told
// as done: the difference does not cut the read-back short. The flag phase is not reached after
// it.
INSTANTIATE_TEST_SUITE_P(
    Updates, UpdateObserved,
    ::testing::Values(
        ObserverCase{"Success",
                     [](UpdateRig&) {},
                     {"write#1 65 pieces: 65 done", "read-back#1 65 pieces: 65 done",
                      "flag#1 0 pieces: 0 done", "finished: no failure"}},
        ObserverCase{"ARefusedPieceTakesTheSecondAttempt",
                     [](UpdateRig& r) {
                         // Piece 13 is refused, so 12 are done. The second attempt writes from
                         // piece 1 again instead of resuming.
                         r.PlanFault({SimCommand::WriteBuffer, 13});
                     },
                     {"write#1 65 pieces: 12 done", "attempt 1 failed: write refused at piece 13",
                      "write#2 65 pieces: 65 done", "read-back#2 65 pieces: 65 done",
                      "flag#2 0 pieces: 0 done", "finished: no failure"}},
        ObserverCase{
            "AReadBackThatDiffers",
            [](UpdateRig& r) { r.bridge->corruptReadBackAt = 2000; },
            {"write#1 65 pieces: 65 done", "read-back#1 65 pieces: 65 done",
             "attempt 1 failed: read-back differs at byte 2000", "write#2 65 pieces: 65 done",
             "read-back#2 65 pieces: 65 done", "attempt 2 failed: read-back differs at byte 2000",
             "finished: read-back differs at byte 2000"}},
        ObserverCase{"ADeviceThatGoes",
                     [](UpdateRig& r) {
                         // With the device gone, the second attempt fails before a phase starts
                         // and leaves no phase line. The final outcome keeps the first attempt's
                         // failure, which names the piece where writing stopped.
                         r.PlanFault({SimCommand::WriteBuffer, 3, FaultKind::Vanish});
                     },
                     {"write#1 65 pieces: 2 done",
                      "attempt 1 failed: device removed or busy (write stopped at piece 3)",
                      "attempt 2 failed: device removed or busy",
                      "finished: device removed or busy (write stopped at piece 3)"}}),
    CaseName());

// The observer only listens: the same exchanges and message pumps with it as without.
TEST(UpdateObserved, ChangesNothingTheEngineSends) {
    // Each run builds its own rig, so the second does not start from a bridge that the first has
    // already updated.
    const auto run = [](bool observed) {
        UpdateRig rig;
        RecordingObserver observer;
        UpdateFailure failure;
        EXPECT_EQ(::UpdateBridge(rig.ide, rig.images, rig.ui, kBridgePath, kChipTypeTarget, failure,
                                 observed ? &observer : nullptr),
                  1);
        // The pump count is compared along with the commands, so an observer that altered how
        // often the message loop runs would be noticed too.
        return std::make_pair(rig.io.ExchangeLines(), rig.ui.Pumps());
    };
    EXPECT_EQ(run(true), run(false));
}

}  // namespace
