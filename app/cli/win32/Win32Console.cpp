/*
 * Connects the command-line program to the Windows console: text output, questions on the console
 * itself, control events held back during a write, and device events from a message-only window.
 * The system calls OnControl on a thread of its own, so it shares its state with
 * ConsoleControlHold through two interlocked flags and an event. Hold() and Release() move these
 * in a fixed order. Device events are counted by the window procedure and collected by
 * WaitForEvent, which pumps the messages itself.
 */
#include "app/cli/win32/Win32Console.h"

#include <dbt.h>

#include "win32/UsbNotificationFilter.h"

namespace {

constexpr const char* kEventWindowClass = "KorvantFwUpdateCliEvents";

volatile LONG controlArrived = 0;
volatile LONG holding = 0;
// Manual-reset, so one SetEvent lets go every handler that waits, and later waits pass until the
// next Hold() resets it.
HANDLE released = nullptr;  // set while no hold runs

void WriteHandle(HANDLE handle, std::string_view text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    // WriteFile may take only part of the text. A failure, or a success that wrote nothing, gives
    // up the rest, since the loop could otherwise run forever.
    while (!text.empty()) {
        DWORD written = 0;
        if (::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ==
                0 ||
            written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

void WriteAll(DWORD which, std::string_view text) {
    WriteHandle(::GetStdHandle(which), text);
}

// The volume's serial number and the two halves of the file index together identify a file. Only
// disk files are compared: pipes and consoles give false here, which is why OutputIsError asks
// about the console first.
bool SameDiskFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return ::GetFileType(a) == FILE_TYPE_DISK && ::GetFileType(b) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(a, &first) != 0 &&
           ::GetFileInformationByHandle(b, &second) != 0 &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The console's input and output, opened for a question and closed with the object.
class ConsoleTerminal : public Terminal {
public:
    ConsoleTerminal(HANDLE input, HANDLE output) : input_(input), output_(output) {}
    ~ConsoleTerminal() override {
        ::CloseHandle(input_);
        ::CloseHandle(output_);
    }
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

    void Write(std::string_view text) override { WriteHandle(output_, text); }
    // Reads up to the line break and drops carriage returns, so "yes\r\n" gives "yes". Input that
    // ends without a line break still gives true if it had any characters.
    bool ReadLine(std::string& line) override {
        line.clear();
        for (;;) {
            char c = 0;
            DWORD got = 0;
            if (::ReadFile(input_, &c, 1, &got, nullptr) == 0 || got == 0) {
                return !line.empty();
            }
            if (c == '\n') {
                return true;
            }
            if (c != '\r') {
                line.push_back(c);
            }
        }
    }

private:
    HANDLE input_;
    HANDLE output_;
};

HANDLE OpenConsoleDevice(const char* name) {
    return ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
}

bool IsConsole(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    // FILE_TYPE_CHAR alone is not enough, as the NUL device has that type too; GetConsoleMode
    // succeeds only for a console.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

BOOL WINAPI OnControl(DWORD event) {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of the flag.
    if (::InterlockedCompareExchange(&holding, 0, 0) == 0) {
        return FALSE;  // no write runs: the default handling ends the program
    }
    ::InterlockedExchange(&controlArrived, 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning ends the process at once: wait for the write to finish instead.
        ::WaitForSingleObject(released, INFINITE);
    }
    // TRUE marks the event as handled, so Ctrl-C or Ctrl-Break does not end the program during a
    // hold; Release() reports it afterwards.
    return TRUE;
}

}  // namespace

void Win32Console::Out(std::string_view text) {
    WriteAll(STD_OUTPUT_HANDLE, text);
}

void Win32Console::Err(std::string_view text) {
    WriteAll(STD_ERROR_HANDLE, text);
}

bool Win32Console::ErrorIsTerminal() const {
    return IsConsole(STD_ERROR_HANDLE);
}

bool Win32Console::OutputIsError() const {
    if (IsConsole(STD_OUTPUT_HANDLE) && IsConsole(STD_ERROR_HANDLE)) {
        return true;  // a process has one console
    }
    return SameDiskFile(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
}

std::unique_ptr<Terminal> Win32Console::OpenTerminal() {
    // CONIN$ and CONOUT$ name the console itself, so a question can be asked even when the
    // standard streams are redirected.
    const HANDLE input = OpenConsoleDevice("CONIN$");
    if (input == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    const HANDLE output = OpenConsoleDevice("CONOUT$");
    // The terminal object would have closed both handles, but it does not exist yet, so the input
    // is closed here.
    if (output == INVALID_HANDLE_VALUE) {
        ::CloseHandle(input);
        return nullptr;
    }
    return std::make_unique<ConsoleTerminal>(input, output);
}

ConsoleControlHold::ConsoleControlHold() {
    // Created in the set state because no hold runs yet, and before the handler is installed,
    // which may wait on it.
    released = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

// The handler is removed before the event it waits on is closed.
ConsoleControlHold::~ConsoleControlHold() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    if (released != nullptr) {
        ::CloseHandle(released);
        released = nullptr;
    }
}

// The flag is cleared and the event reset before holding is set. In the other order a handler
// could see the hold, find the event still set and return while the write runs, or have its
// arrival wiped out.
void ConsoleControlHold::Hold() {
    ::InterlockedExchange(&controlArrived, 0);
    if (released != nullptr) {
        ::ResetEvent(released);
    }
    ::InterlockedExchange(&holding, 1);
}

// Clearing holding first gives later control events their default effect again; setting the event
// then lets a waiting close, log-off or shut-down handler return. The answer is read and cleared
// in one step, so a second call without a new event gives false.
bool ConsoleControlHold::Release() {
    ::InterlockedExchange(&holding, 0);
    if (released != nullptr) {
        ::SetEvent(released);
    }
    return ::InterlockedExchange(&controlArrived, 0) != 0;
}

// Undoes Start() in reverse, the notification before the window it is sent to. Either may be null
// if Start() failed or was not called.
WindowHotplugEvents::~WindowHotplugEvents() {
    if (notification_ != nullptr) {
        ::UnregisterDeviceNotification(notification_);
    }
    if (window_ != nullptr) {
        ::DestroyWindow(window_);
    }
}

LRESULT CALLBACK WindowHotplugEvents::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
         wParam == DBT_DEVNODES_CHANGED)) {
        auto* self =
            reinterpret_cast<WindowHotplugEvents*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        // Null until Start() has stored the pointer, as messages already arrive while the window
        // is being created.
        if (self != nullptr) {
            ++self->pending_;
        }
        return TRUE;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// Has to run on the thread that later calls WaitForEvent: a window's messages go to the queue of
// the thread that created it, and nothing else pumps them. After a failed registration the window
// remains for the destructor.
bool WindowHotplugEvents::Start() {
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kEventWindowClass;
    ::RegisterClassA(&windowClass);  // a class registered before serves as well
    window_ = ::CreateWindowExA(0, kEventWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, nullptr);
    if (window_ == nullptr) {
        return false;
    }
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_A filter = UsbNotificationFilter();
    notification_ = ::RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return notification_ != nullptr;
}

bool WindowHotplugEvents::WaitForEvent(std::uint32_t timeoutMs) {
    // The 64-bit tick count does not wrap after 49.7 days as the 32-bit one does, so the deadline
    // can be compared directly.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        // Checked before the deadline, so a timeout of 0 still reports an event already queued.
        // Several notifications count as one: if three were dispatched, this call returns true and
        // the next starts again from 0.
        if (pending_ != 0) {
            pending_ = 0;
            return true;
        }
        const ULONGLONG now = ::GetTickCount64();
        // Also keeps the unsigned subtraction below from going under zero. Any message ends the
        // wait, so the remainder is worked out anew: with a 500 ms timeout and an unrelated
        // message after 200 ms, the next wait is 300 ms.
        if (now >= deadline) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                    QS_ALLINPUT);
    }
}
