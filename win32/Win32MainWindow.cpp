#include "win32/Win32MainWindow.h"

#include <exception>

#include "ui/TextConversion.h"
#include "win32/ControlIds.h"
#include "win32/Win32Application.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kChild = WS_CHILD | WS_CLIPSIBLINGS;
constexpr DWORD kPanelStyle = SS_NOPREFIX | SS_CENTER | SS_CENTERIMAGE;
constexpr int kComboItemHeight = 13;
constexpr int kComboListRows = 8;
constexpr wchar_t kWindowClass[] = L"KorvantFwUpdateMain";

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}
const wchar_t* Wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

struct WindowClass {
    const wchar_t* name;
    DWORD style;
};

WindowClass WindowClassOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::WideLabel:
            return {L"STATIC", SS_NOPREFIX | SS_LEFT};
        case ControlKind::Panel:
            return {L"STATIC", kPanelStyle};
        case ControlKind::ComboBox:
            return {L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL};
        case ControlKind::Button:
        case ControlKind::WideButton:
            break;
    }
    return {L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON};
}

Win32MainWindow* WindowOf(HWND window) {
    return reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void SetShown(HWND window, bool visible) {
    ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
}

}  // namespace

bool GdiFont::Create(int pixels) {
    Reset();
    // A negative height asks for the character height rather than the cell height.
    font_ = CreateFontA(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, kFormFontFamily);
    return font_ != nullptr;
}

void GdiFont::Reset() {
    if (font_ != nullptr) {
        DeleteObject(font_);
        font_ = nullptr;
    }
}

Win32MainWindow::~Win32MainWindow() {
    if (application_.MainWindow() == this) {
        application_.SetMainWindow(nullptr);
    }
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

bool Win32MainWindow::Create() {
    static_assert(kFormFontPx > 0 && kButtonFontPx == kRowFontPx);
    if (!formFont_.Create(kFormFontPx) || !largeFont_.Create(kRowFontPx)) {
        return false;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Win32MainWindow::WindowProc;
    windowClass.hInstance = application_.Instance();
    windowClass.hIcon = application_.Icon();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassW(&windowClass) == 0) {
        return false;
    }
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, kWindowStyle, FALSE);
    // Owned by the application window, so that the task-bar button is the application's.
    window_ = CreateWindowExW(0, kWindowClass, Wide(kLayoutCaption), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                              application_.Handle(), nullptr, application_.Instance(), this);
    if (window_ == nullptr) {
        return false;
    }
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_.Get()), FALSE);
    caption_ = kLayoutCaption;

    // In the layout's creation order, which is also the tab order: the controls up to
    // pnl_Descript_5, the nine groups, then the two visible buttons.
    for (const ControlLayout& layout : kControlLayout) {
        if (layout.id == ControlId::TntBtn_upd) {
            for (std::size_t order = 0; order < kScreenCount; ++order) {
                for (std::size_t screen = 0; screen < kScreenCount; ++screen) {
                    if (kScreenLayout[screen].creationOrder == order && !CreateGroup(screen)) {
                        return false;
                    }
                }
            }
        }
        if (!CreateControl(layout)) {
            return false;
        }
    }
    return true;
}

HFONT Win32MainWindow::FontFor(int pixels) const {
    return pixels == 0 || pixels == kFormFontPx ? formFont_.Get() : largeFont_.Get();
}

bool Win32MainWindow::CreateControl(const ControlLayout& layout) {
    const auto index = static_cast<std::size_t>(layout.id);
    const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlWindowId(index)));
    const WindowClass windowClass = WindowClassOf(layout.kind);
    const int height = layout.kind == ControlKind::ComboBox
                           ? layout.height + kComboItemHeight * kComboListRows  // with its list
                           : layout.height;
    const HWND control = CreateWindowExW(
        0, windowClass.name, L"", kChild | (layout.visible ? WS_VISIBLE : 0) | windowClass.style,
        layout.left, layout.top, layout.width, height, window_, menu, application_.Instance(),
        nullptr);
    if (control == nullptr) {
        return false;
    }
    if (layout.kind == ControlKind::ComboBox) {
        SendMessageW(control, CB_SETITEMHEIGHT, 0, kComboItemHeight);
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(layout.fontPx)), FALSE);
    Shown& shown = controls_[index];
    shown.window = control;
    shown.visible = layout.visible;
    // The 8-bit kinds take their text as bytes, as the form keeps it.
    if (IsWide(layout.kind)) {
        shown.wideCaption = layout.caption;
        SetWindowTextW(control, Wide(shown.wideCaption));
    } else {
        shown.caption = NarrowAscii(layout.caption);
        SetWindowTextA(control, shown.caption.c_str());
    }
    return true;
}

bool Win32MainWindow::CreateGroup(std::size_t screen) {
    const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(GroupWindowId(screen)));
    ShownGroup& shown = groups_[screen];
    // Only the initial group is visible in the layout.
    shown.visible = screen == kScreenInitial;
    shown.window = CreateWindowExW(
        0, L"STATIC", L"", kChild | WS_CLIPCHILDREN | (shown.visible ? WS_VISIBLE : 0), 0, 0,
        kGroupWidth, kGroupHeight, window_, menu, application_.Instance(), nullptr);
    if (shown.window == nullptr) {
        return false;
    }
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        const auto rowMenu =
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(RowWindowId(screen, row)));
        shown.rows[row] = kScreenLayout[screen].rows[row].caption;
        shown.rowWindows[row] =
            CreateWindowExW(0, L"STATIC", Wide(shown.rows[row]), kChild | WS_VISIBLE | kPanelStyle,
                            kRowLeft, kRowTops[row], kRowWidth, kRowHeight, shown.window, rowMenu,
                            application_.Instance(), nullptr);
        if (shown.rowWindows[row] == nullptr) {
            return false;
        }
        SendMessageW(shown.rowWindows[row], WM_SETFONT, reinterpret_cast<WPARAM>(largeFont_.Get()),
                     FALSE);
    }
    return true;
}

void Win32MainWindow::Show() {
    Sync();
    RECT frame;
    GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(application_.Handle(), SW_SHOWNORMAL);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

void Win32MainWindow::Sync() {
    if (form_ == nullptr || syncing_) {
        return;
    }
    syncing_ = true;
    const HWND focused = GetFocus();
    if (!synced_ || caption_ != form_->Caption()) {
        caption_ = form_->Caption();
        SetWindowTextW(window_, Wide(caption_));
    }
    for (const ControlLayout& layout : kControlLayout) {
        SyncControl(form_->ControlById(layout.id), controls_[static_cast<std::size_t>(layout.id)]);
    }
    SyncComboBox();
    for (std::size_t screen = 0; screen < kScreenCount; ++screen) {
        SyncGroup(form_->Group(static_cast<std::uint32_t>(screen)), groups_[screen]);
    }
    KeepFocus(focused);
    synced_ = true;
    syncing_ = false;
}

bool Win32MainWindow::TakesFocus(HWND control) const {
    return control != nullptr && control != window_ && IsWindowEnabled(control) != FALSE &&
           IsWindowVisible(control) != FALSE;
}

void Win32MainWindow::KeepFocus(HWND focused) {
    // Only a control of this window that lost the right to the focus in this sync, and only
    // while nothing else (a message box) took the focus meanwhile.
    const HWND now = GetFocus();
    if (focused == nullptr || GetParent(focused) != window_ || TakesFocus(focused) ||
        (now != nullptr && now != focused && now != window_)) {
        return;
    }
    // It hands the focus on to the next tab stop, as the framework does; without one the
    // window itself keeps the keyboard, and Tab finds the controls that come back.
    HWND next = GetNextDlgTabItem(window_, focused, FALSE);
    if (next == focused || !TakesFocus(next)) {
        next = window_;
    }
    if (next != now) {
        SetFocus(next);
    }
}

void Win32MainWindow::SyncControl(const Control& control, Shown& shown) {
    if (control.layout == nullptr) {
        return;
    }
    if (control.layout->kind == ControlKind::ComboBox) {
        // Its text is the selected item (SyncComboBox).
    } else if (IsWide(control.layout->kind)) {
        if (!synced_ || shown.wideCaption != control.wideCaption) {
            shown.wideCaption = control.wideCaption;
            SetWindowTextW(shown.window, Wide(shown.wideCaption));
        }
    } else if (!synced_ || shown.caption != control.caption) {
        shown.caption = control.caption;
        SetWindowTextA(shown.window, shown.caption.c_str());
    }
    if (!synced_ || shown.enabled != control.enabled) {
        shown.enabled = control.enabled;
        EnableWindow(shown.window, shown.enabled ? TRUE : FALSE);
    }
    if (!synced_ || shown.visible != control.visible) {
        shown.visible = control.visible;
        SetShown(shown.window, shown.visible);
    }
}

void Win32MainWindow::SyncComboBox() {
    const ComboBox& combo = form_->cbb_DeviceList;
    const HWND window = controls_[static_cast<std::size_t>(ControlId::cbb_DeviceList)].window;
    if (!synced_ || comboItems_ != combo.items) {
        comboItems_ = combo.items;
        SendMessageA(window, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : comboItems_) {
            SendMessageA(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        comboIndex_ = -2;  // the selection went with the items
    }
    if (comboIndex_ != combo.itemIndex) {
        comboIndex_ = combo.itemIndex;
        SendMessageA(window, CB_SETCURSEL, static_cast<WPARAM>(comboIndex_), 0);
    }
}

void Win32MainWindow::SyncGroup(const StatusGroup& group, ShownGroup& shown) {
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        if (!synced_ || shown.rows[row] != group.rows[row]) {
            shown.rows[row] = group.rows[row];
            SetWindowTextW(shown.rowWindows[row], Wide(shown.rows[row]));
        }
    }
    if (!synced_ || shown.left != group.left || shown.top != group.top) {
        shown.left = group.left;
        shown.top = group.top;
        SetWindowPos(shown.window, nullptr, shown.left, shown.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (!synced_ || shown.visible != group.visible) {
        shown.visible = group.visible;
        SetShown(shown.window, shown.visible);
    }
}

void Win32MainWindow::Click(ControlId id) {
    Control& control = form_->ControlById(id);
    // A hidden or disabled control takes no click, whatever reaches its window.
    if (!control.visible || !control.enabled) {
        return;
    }
    switch (id) {
        case ControlId::btn_Refresh:
            form_->btn_RefreshClick(&control);
            break;
        case ControlId::btn_upd:
            form_->btn_updClick(&control);
            break;
        case ControlId::TntBtn_upd:
            form_->TntBtn_updClick(&control);
            break;
        case ControlId::btn_Exit:
            form_->btn_ExitClick(&control);
            break;
        case ControlId::TntBtn_exit:
            form_->TntBtn_exitClick(&control);
            break;
        default:
            break;
    }
}

LRESULT CALLBACK Win32MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    Win32MainWindow* self = WindowOf(window);
    if (self == nullptr || self->form_ == nullptr) {
        // Nothing reaches the form before it is attached.
        if (self != nullptr && message == WM_CLOSE) {
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // An error escaping a handler is shown, and the loop goes on.
    try {
        return self->OnMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        self->application_.ShowException(error.what());
    } catch (...) {
        self->application_.ShowException("");
    }
    return 0;
}

LRESULT Win32MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
        case WM_DEVICECHANGE: {
            Message dispatched{message, wParam, lParam, 0};
            form_->Dispatch(dispatched);
            Sync();
            return dispatched.Result;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
                const int id = LOWORD(wParam) - kControlIdBase;
                if (id >= 0 && id < static_cast<int>(kControlCount)) {
                    Click(static_cast<ControlId>(id));
                    Sync();
                }
            }
            return 0;
        case WM_SYSCOMMAND:
            // The main window minimizes with the application window, as its task-bar button.
            if ((wParam & 0xFFF0) == SC_MINIMIZE) {
                application_.Minimize();
                return 0;
            }
            break;
        case WM_SETFOCUS:
            // The focus goes to the first control that takes it, in tab order.
            if (const HWND first = GetNextDlgTabItem(window_, nullptr, FALSE)) {
                SetFocus(first);
            }
            return 0;
        case WM_CLOSE:
            // Closing the main window ends the application once the running handler returns.
            application_.Terminate();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
