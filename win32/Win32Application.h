// The application object on Windows: the hidden application window whose title is the text
// of the task-bar button and which owns the main window, the message pump and the loop.
#pragma once

#include <windows.h>

class Win32MainWindow;

class Win32Application {
public:
    Win32Application() = default;
    ~Win32Application();
    Win32Application(const Win32Application&) = delete;
    Win32Application& operator=(const Win32Application&) = delete;

    // Registers the window class and creates the application window with `title`.
    bool Initialize(HINSTANCE instance, const char* title);
    HWND Handle() const { return window_; }
    HINSTANCE Instance() const { return instance_; }
    // The program's icon, or the system's default where the program carries none.
    HICON Icon() const { return icon_; }

    // The main window: mirrored before every dispatched message, keyboard navigation between
    // its controls, minimized together with the application.
    void SetMainWindow(Win32MainWindow* window) { mainWindow_ = window; }
    Win32MainWindow* MainWindow() const { return mainWindow_; }

    // Runs every pending message; a quit message ends the loop of Run.
    void ProcessMessages();
    // The message loop: runs until the application is terminated.
    void Run();
    // Ends the message loop once the running handler has returned.
    void Terminate() { PostQuitMessage(0); }
    bool Terminated() const { return terminated_; }

    // The standard display of an error that escaped a handler.
    void ShowException(const char* message) const;

    void Minimize() const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool ProcessMessage();
    void SyncMainWindow() const;

    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    Win32MainWindow* mainWindow_ = nullptr;
    bool terminated_ = false;
    char title_[128] = {};
};
