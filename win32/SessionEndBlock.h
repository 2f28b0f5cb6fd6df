// Refuses the end of the Windows session (log-off, shut-down, restart) while the firmware is
// written, so that nothing cuts the download short: WM_QUERYENDSESSION is answered FALSE, and a
// top-level window of the program names the reason that Windows shows the person ending the
// session.
#pragma once

#include <windows.h>

inline constexpr wchar_t kSessionEndBlockReason[] =
    L"Updating the enclosure's firmware: do not turn off";

// The system calls, replaceable by the tests.
struct SessionEndCalls {
    BOOL(WINAPI* createReason)(HWND window, LPCWSTR reason);
    BOOL(WINAPI* destroyReason)(HWND window);
};
const SessionEndCalls& SystemSessionEndCalls();

class SessionEndBlock {
public:
    explicit SessionEndBlock(const SessionEndCalls& calls = SystemSessionEndCalls())
        : calls_(calls) {}
    ~SessionEndBlock() { End(); }
    SessionEndBlock(const SessionEndBlock&) = delete;
    SessionEndBlock& operator=(const SessionEndBlock&) = delete;

    // From now on the end of the session is refused, with the reason on `window`, a top-level
    // window of the calling thread (Windows takes the reason only from that thread). The end is
    // refused even where the reason cannot be given.
    void Begin(HWND window);
    // The session may end again.
    void End();
    bool Active() const { return window_ != nullptr; }
    // Whether Windows took the reason.
    bool ReasonGiven() const { return reasonGiven_; }

    // The answer to WM_QUERYENDSESSION: FALSE while the block is active.
    LRESULT AnswerQueryEndSession() const { return Active() ? FALSE : TRUE; }

private:
    const SessionEndCalls& calls_;
    HWND window_ = nullptr;
    bool reasonGiven_ = false;
};
