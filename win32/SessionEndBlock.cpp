/*
 * The stored window doubles as the active flag, so a second Begin keeps the first window and a
 * second End does nothing.
 */
#include "win32/SessionEndBlock.h"

const SessionEndCalls& SystemSessionEndCalls() {
    static const SessionEndCalls calls{&::ShutdownBlockReasonCreate, &::ShutdownBlockReasonDestroy};
    return calls;
}

void SessionEndBlock::Begin(HWND window) {
    if (Active()) {
        return;
    }
    window_ = window;
    reasonGiven_ = calls_.createReason(window, kSessionEndBlockReason) != FALSE;
}

void SessionEndBlock::End() {
    if (!Active()) {
        return;
    }
    // Only a reason that Windows took is withdrawn.
    if (reasonGiven_) {
        calls_.destroyReason(window_);
    }
    window_ = nullptr;
    reasonGiven_ = false;
}
