/*
 * Tries for the instance lock and turns the outcome into go on or stop. Only a lock held by
 * another instance stops the start: TakeInstanceLock then shows LockHeldText, which filters the
 * holder's name through SanitizedHolder first.
 */
#include "lock/StartupLock.h"

std::string SanitizedHolder(const std::string& text) {
    std::string kept;
    for (const char c : text) {
        // The limit counts characters kept, not read, so dropped ones use up none of it.
        if (kept.size() == kMaxLockHolderText) {
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            kept += c;
        }
    }
    return kept;
}

std::string LockHeldText(const std::string& holder) {
    // A name without any printable ASCII comes out empty too, and gets the general phrase below.
    const std::string name = SanitizedHolder(holder);
    return "Another firmware update tool is running: " +
           (name.empty() ? std::string("a program the system does not name") : name) +
           ".\nOnly one may run at a time. Let it finish and close it, then start this one "
           "again.";
}

bool TakeInstanceLock(InstanceLock& lock, const std::string& program, UiHost& ui) {
    const LockAttempt attempt = lock.Acquire(program);
    switch (attempt.outcome) {
        case LockOutcome::Acquired:
            return true;
        case LockOutcome::HeldByOther:
            ui.ShowMessageA(LockHeldText(attempt.holder).c_str(), kLockHeldCaption,
                            MessageBoxStyle::kIconWarning);
            return false;
        case LockOutcome::Unavailable:
            break;
    }
    ui.DebugOutput(("The one-instance lock cannot be set up: " + attempt.error + "\n").c_str());
    return true;
}
