/*
 * Keeps a hidden window alive on its own thread for as long as the object exists, so that a
 * request to end the session gets an answer while the caller is busy. The constructor starts the
 * thread and waits for its ready event; the window procedure finds the SessionEndBlock through the
 * window's user data. The destructor posts WM_QUIT, which ends the message loop, and joins the
 * thread.
 */
#include "app/cli/win32/SessionEndWindow.h"

#include "win32/SessionEndBlock.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) {
        const auto* block =
            reinterpret_cast<const SessionEndBlock*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // The pointer is null during creation and after teardown; the message then gets the
        // default answer.
        if (block != nullptr) {
            return block->AnswerQueryEndSession();
        }
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

SessionEndWindow::SessionEndWindow() {
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) {
        // No thread is started, so the window stays null and the destructor has nothing to join.
        return;
    }
    thread_ = std::thread([this, ready] { Run(ready); });
    ::WaitForSingleObject(ready, INFINITE);
    ::CloseHandle(ready);
}

SessionEndWindow::~SessionEndWindow() {
    if (thread_.joinable()) {
        ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
}

void SessionEndWindow::Run(HANDLE ready) {
    threadId_ = ::GetCurrentThreadId();
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kSessionEndWindowClass;
    ::RegisterClassW(&windowClass);  // a class registered by an earlier hold serves as well
    // Top-level and never shown: it has no parent and is not HWND_MESSAGE.
    const HWND window = ::CreateWindowExW(0, kSessionEndWindowClass, L"fwupdate-cli", WS_POPUP, 0,
                                          0, 0, 0, nullptr, nullptr, instance, nullptr);
    SessionEndBlock block;
    if (window != nullptr) {
        block.Begin(window);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&block));
    }
    // The message queue exists before the constructor returns, so the quit message cannot be
    // lost.
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    // Stored before the event is set, so the constructor returns with Handle() and threadId_
    // final.
    window_ = window;
    ::SetEvent(ready);
    if (window == nullptr) {
        return;
    }
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    // The block lives on this thread's stack, so the window lets go of it before it is destroyed.
    // DestroyWindow works only on the thread that created the window.
    block.End();
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    ::DestroyWindow(window);
}
