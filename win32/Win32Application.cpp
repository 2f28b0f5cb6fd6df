#include "win32/Win32Application.h"

#include <cstring>

#include "win32/Win32MainWindow.h"
#include "win32/resources/ResourceIds.h"

namespace {
constexpr char kWindowClass[] = "KorvantFwUpdateApp";
constexpr DWORD kApplicationWindowStyle =
    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;

Win32Application* ApplicationOf(HWND window) {
    return reinterpret_cast<Win32Application*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}
}  // namespace

Win32Application::~Win32Application() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

bool Win32Application::Initialize(HINSTANCE instance, const char* title) {
    instance_ = instance;
    std::strncpy(title_, title, sizeof(title_) - 1);
    // Shared icons of the program's resources and of the system: nothing to free.
    icon_ = LoadIconA(instance, MAKEINTRESOURCEA(FW_PROGRAM_ICON_ID));
    if (icon_ == nullptr) {
        icon_ = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    }
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &Win32Application::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon_;
    windowClass.lpszClassName = kWindowClass;
    // A class this process registered before serves as well.
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    // A window of no size at the centre of the screen: it never shows, but its title stands on
    // the task-bar button of the program, and minimizing it hides the main window it owns.
    window_ = CreateWindowExA(0, kWindowClass, title, kApplicationWindowStyle,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2,
                              0, 0, nullptr, nullptr, instance, this);
    return window_ != nullptr;
}

LRESULT CALLBACK Win32Application::WindowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Win32Application* application = ApplicationOf(window);
    Win32MainWindow* mainWindow = application != nullptr ? application->mainWindow_ : nullptr;
    switch (message) {
        case WM_SETFOCUS:
            // Activating the task-bar button activates the main window.
            if (mainWindow != nullptr && IsWindowVisible(mainWindow->Handle()) != FALSE) {
                SetFocus(mainWindow->Handle());
            }
            return 0;
        case WM_CLOSE:
            // "Close" on the task-bar button closes the main window.
            if (mainWindow != nullptr) {
                PostMessageA(mainWindow->Handle(), WM_CLOSE, 0, 0);
            }
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool Win32Application::ProcessMessage() {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) == FALSE) {
        return false;
    }
    if (message.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    SyncMainWindow();
    if (mainWindow_ != nullptr) {
        // Tab, the arrow keys and Space move between and press the controls.
        if (mainWindow_->MoveFocusByArrowKey(message) ||
            IsDialogMessageW(mainWindow_->Handle(), &message) != FALSE) {
            return true;
        }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

void Win32Application::ProcessMessages() {
    // What the handlers changed shows first, so that a new screen is painted by this pump.
    SyncMainWindow();
    while (ProcessMessage()) {
    }
}

void Win32Application::Run() {
    while (!terminated_) {
        if (!ProcessMessage()) {
            SyncMainWindow();
            WaitMessage();
        }
    }
}

void Win32Application::SyncMainWindow() const {
    if (mainWindow_ != nullptr) {
        mainWindow_->Sync();
    }
}

void Win32Application::ShowException(const char* message) const {
    MessageBoxA(nullptr, message, title_, MB_OK | MB_ICONSTOP);
}

void Win32Application::Minimize() const {
    ShowWindow(window_, SW_MINIMIZE);
}
