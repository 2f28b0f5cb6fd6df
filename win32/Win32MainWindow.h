// The main window on Windows: a top-level window of classic controls built from the layout
// table, mirroring the state of TForm1. Clicks, timer ticks and device-change messages go
// back to the form's handlers.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "resources/WindowLayout.h"
#include "ui/fwupdate_main.h"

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
    explicit Win32MainWindow(Win32Application& application) : application_(application) {}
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

    // Shows the window, centred on the desktop.
    void Show();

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
    // Whether `control` is one of the window's controls that can hold the keyboard focus.
    bool TakesFocus(HWND control) const;
    // After a sync: moves the focus off a control that can no longer hold it; `focused` is
    // where it was before the sync.
    void KeepFocus(HWND focused);
    HFONT FontFor(int pixels) const;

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
};
