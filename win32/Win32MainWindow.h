// The main window on Windows: a top-level window of classic controls built from the layout
// table, mirroring the state of TForm1. Clicks, timer ticks and device-change messages go
// back to the form's handlers. It draws the layout at the monitor's whole scale factor
// (win32/DisplayScale.h), keeps the keyboard focus on a control a person can see, and refuses
// the end of the session while an update runs.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "resources/WindowLayout.h"
#include "ui/fwupdate_main.h"
#include "win32/SessionEndBlock.h"

class Win32Application;

// A GDI font, deleted with its owner.
class GdiFont {
public:
    GdiFont() = default;
    ~GdiFont() { Reset(); }
    GdiFont(const GdiFont&) = delete;
    GdiFont& operator=(const GdiFont&) = delete;
    // The form's font family with the character height `pixels`, default character set.
    bool Create(int pixels);
    HFONT Get() const { return font_; }

private:
    void Reset();
    HFONT font_ = nullptr;
};

class Win32MainWindow : public FormView {
public:
    explicit Win32MainWindow(Win32Application& application,
                             const SessionEndCalls& sessionEndCalls = SystemSessionEndCalls())
        : application_(application), sessionEnd_(sessionEndCalls) {}
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Creates the window and all its controls, hidden, with the captions of the layout.
    bool Create();
    HWND Handle() const { return window_; }

    // From now on the window mirrors `form` and sends its events there (null: no form).
    void Attach(TForm1* form) override { form_ = form; }

    // Brings the controls up to the form's state; nothing when nothing changed.
    void Sync();

    // Shows the window, centred on the desktop, the focus on its first button.
    void Show();

    // The whole factor the layout is drawn at on the window's monitor.
    int Scale() const { return scale_; }

    // The arrow keys move the focus between the buttons a person can see, as Tab does: the
    // dialog manager would move it to any control, the off-screen ones included. True when
    // `message` was such a key for this window.
    bool MoveFocusByArrowKey(const MSG& message);

private:
    // What a control shows at the moment, to change only what the form changed.
    struct Shown {
        HWND window = nullptr;
        bool visible = false;
        bool enabled = true;
        std::u16string wideCaption;
        std::string caption;
    };
    struct ShownGroup {
        HWND window = nullptr;
        bool visible = false;
        int left = 0, top = 0;
        std::array<HWND, kRowsPerScreen> rowWindows{};
        std::array<std::u16string, kRowsPerScreen> rows;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateControl(const ControlLayout& layout);
    bool CreateGroup(std::size_t screen);
    void SyncControl(const Control& control, Shown& shown);
    void SyncComboBox();
    void SyncGroup(const StatusGroup& group, ShownGroup& shown);
    void Click(ControlId id);
    // Whether `control` is one of the window's tab stops that a person can see: shown,
    // enabled and inside the client area (so never an off-screen twin).
    bool TakesFocus(HWND control) const;
    // The next (or previous) control after `from` in tab order that takes the focus; null
    // when none does.
    HWND NextFocus(HWND from, bool previous) const;
    // Moves the focus off a control of the window that cannot hold it (hidden, disabled or
    // off-screen) to the next one that can, or to the window itself when none can.
    void KeepFocus();
    // Gives `target` (a control, or the window itself) the focus.
    void FocusOn(HWND target);
    HFONT FontFor(int pixels) const;
    // Positions and sizes the window and every control at the scale; `frameAt` is where the
    // frame's top left goes (null: where it is).
    void Place(const POINT* frameAt = nullptr);
    SIZE FrameSize(UINT dpi) const;
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    // Refuses the end of the session exactly while the form's update runs.
    void FollowUpdate();
    LRESULT OnQueryEndSession();

    Win32Application& application_;
    TForm1* form_ = nullptr;
    HWND window_ = nullptr;
    GdiFont formFont_;
    GdiFont largeFont_;
    std::array<Shown, kControlCount> controls_{};
    std::array<ShownGroup, kScreenCount> groups_{};
    std::vector<std::string> comboItems_;
    int comboIndex_ = -1;
    std::u16string caption_;
    bool syncing_ = false;
    bool synced_ = false;  // the first Sync applies everything
    UINT dpi_ = 96;
    int scale_ = 1;
    HWND lastFocus_ = nullptr;  // the focus when the window was last deactivated
    SessionEndBlock sessionEnd_;
};
