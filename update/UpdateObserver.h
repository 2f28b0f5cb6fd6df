// What an update reports while it runs, for a front end that shows its progress: the engine
// calls the observer at each phase and piece, and when an attempt or the whole update fails,
// with the reason. The observer only listens: it sends nothing and pumps no messages.
#pragma once

#include <cstdint>

#include "update/UpdateFailure.h"

enum class UpdatePhase : std::uint8_t {
    Loader,       // the boot-ROM loader is written: one piece
    Writing,      // the firmware's pieces are written
    ReadingBack,  // the bridge's buffer is read back to verify the pieces
    SettingFlag,  // the NVRAM flag is set and verified
};

class UpdateObserver {
public:
    virtual ~UpdateObserver() = default;
    // A phase of attempt `attempt` (counted from 1) begins; `pieces` is how many it moves (0
    // for the flag). A bridge in its boot ROM may begin Writing again within one attempt.
    virtual void PhaseStarted(UpdatePhase phase, int attempt, std::uint32_t pieces) = 0;
    // Piece `piece` (counted from 1) of the phase's `pieces` was moved in full.
    virtual void PieceDone(UpdatePhase phase, std::uint32_t piece, std::uint32_t pieces) = 0;
    // Attempt `attempt` failed; another may follow.
    virtual void AttemptFailed(int attempt, const UpdateFailure& failure) = 0;
    // The update has ended: `failure` holds no reason after a success.
    virtual void Finished(const UpdateFailure& failure) = 0;
};
