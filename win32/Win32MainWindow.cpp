#include "win32/Win32MainWindow.h"

#include <exception>
#include <string>

#include "ui/TextConversion.h"
#include "win32/ClassicControls.h"
#include "win32/ControlIds.h"
#include "win32/DisplayScale.h"
#include "win32/Win32Application.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kChild = WS_CHILD | WS_CLIPSIBLINGS;
constexpr DWORD kPanelStyle = SS_NOPREFIX | SS_CENTER | SS_CENTERIMAGE;
// The status rows and the buttons are drawn by the window (win32/ClassicControls.h).
constexpr DWORD kRowStyle = SS_NOPREFIX | SS_OWNERDRAW;
constexpr int kComboItemHeight = 13;
constexpr int kComboListRows = 8;
constexpr wchar_t kWindowClass[] = L"KorvantFwUpdateMain";
// A status group: a plain container that passes its rows' drawing on to the window.
constexpr wchar_t kGroupClass[] = L"KorvantFwUpdateGroup";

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

// A control outside the client area is never a tab stop: the focus must stay where a person
// sees it, so the off-screen twins are pressed by their visible buttons only.
WindowClass WindowClassOf(const ControlLayout& layout) {
    const DWORD tabStop = LiesOutsideClientArea(layout) ? 0 : WS_TABSTOP;
    switch (layout.kind) {
        case ControlKind::WideLabel:
            return {L"STATIC", SS_NOPREFIX | SS_LEFT};
        case ControlKind::Panel:
            return {L"STATIC", kPanelStyle};
        case ControlKind::ComboBox:
            return {L"COMBOBOX", tabStop | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL};
        case ControlKind::Button:
        case ControlKind::WideButton:
            break;
    }
    return {L"BUTTON", tabStop | BS_OWNERDRAW};
}

LRESULT CALLBACK GroupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM) {
        return SendMessageW(GetParent(window), message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A class this process registered before (a window made again) serves as well.
bool Registered(const WNDCLASSW& windowClass) {
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Whether `key` moves the focus back (left, up) or on (right, down); false for other keys.
bool IsArrowKey(WPARAM key, bool& back) {
    back = key == VK_LEFT || key == VK_UP;
    return back || key == VK_RIGHT || key == VK_DOWN;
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
    sessionEnd_.End();  // while the window it names still exists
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
    WNDCLASSW groupClass{};
    groupClass.lpfnWndProc = GroupProc;
    groupClass.hInstance = application_.Instance();
    groupClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    groupClass.lpszClassName = kGroupClass;
    if (!Registered(windowClass) || !Registered(groupClass)) {
        return false;
    }
    // Owned by the application window, so that the task-bar button is the application's. Its
    // size follows from the DPI of the monitor it is made on (Place).
    window_ = CreateWindowExW(0, kWindowClass, Wide(kLayoutCaption), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, kClientWidth, kClientHeight, application_.Handle(),
                              nullptr, application_.Instance(), this);
    if (window_ == nullptr) {
        return false;
    }
    dpi_ = DpiOfWindow(window_);
    scale_ = LayoutScale(dpi_);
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
    Place();
    return true;
}

HFONT Win32MainWindow::FontFor(int pixels) const {
    return pixels == 0 || pixels == kFormFontPx ? formFont_.Get() : largeFont_.Get();
}

bool Win32MainWindow::CreateControl(const ControlLayout& layout) {
    const auto index = static_cast<std::size_t>(layout.id);
    const auto menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlWindowId(index)));
    const WindowClass windowClass = WindowClassOf(layout);
    // Placed at the scale by Place().
    const HWND control = CreateWindowExW(
        0, windowClass.name, L"", kChild | (layout.visible ? WS_VISIBLE : 0) | windowClass.style, 0,
        0, 0, 0, window_, menu, application_.Instance(), nullptr);
    if (control == nullptr) {
        return false;
    }
    if (layout.kind == ControlKind::ComboBox) {
        SendMessageW(control, CB_SETITEMHEIGHT, 0, kComboItemHeight);
    } else if (layout.kind == ControlKind::Button || layout.kind == ControlKind::WideButton) {
        MakeClassicPushButton(control);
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
    shown.window = CreateWindowExW(0, kGroupClass, L"",
                                   kChild | WS_CLIPCHILDREN | (shown.visible ? WS_VISIBLE : 0), 0,
                                   0, 0, 0, window_, menu, application_.Instance(), nullptr);
    if (shown.window == nullptr) {
        return false;
    }
    for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
        const auto rowMenu =
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(RowWindowId(screen, row)));
        shown.rows[row] = kScreenLayout[screen].rows[row].caption;
        shown.rowWindows[row] =
            CreateWindowExW(0, L"STATIC", Wide(shown.rows[row]), kChild | WS_VISIBLE | kRowStyle, 0,
                            0, 0, 0, shown.window, rowMenu, application_.Instance(), nullptr);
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
    // Centred on the primary monitor; a second time when the move took it to a monitor of
    // another scale, which changed its size.
    for (int attempt = 0; attempt < 2; ++attempt) {
        RECT frame;
        GetWindowRect(window_, &frame);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        SetWindowPos(window_, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT moved;
        GetWindowRect(window_, &moved);
        if (moved.right - moved.left == width && moved.bottom - moved.top == height) {
            break;
        }
    }
    ShowWindow(application_.Handle(), SW_SHOWNORMAL);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

SIZE Win32MainWindow::FrameSize(UINT dpi) const {
    const int scale = LayoutScale(dpi);
    const RECT frame =
        FrameForClient({0, 0, kClientWidth * scale, kClientHeight * scale}, kWindowStyle, 0, dpi);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

void Win32MainWindow::Place(const POINT* frameAt) {
    const int s = scale_;
    for (const ControlLayout& layout : kControlLayout) {
        const int height = layout.kind == ControlKind::ComboBox
                               ? layout.height + kComboItemHeight * kComboListRows  // its list
                               : layout.height;
        SetWindowPos(controls_[static_cast<std::size_t>(layout.id)].window, nullptr,
                     layout.left * s, layout.top * s, layout.width * s, height * s,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    for (const ShownGroup& group : groups_) {
        SetWindowPos(group.window, nullptr, group.left * s, group.top * s, kGroupWidth * s,
                     kGroupHeight * s, SWP_NOZORDER | SWP_NOACTIVATE);
        for (std::size_t row = 0; row < kRowsPerScreen; ++row) {
            SetWindowPos(group.rowWindows[row], nullptr, kRowLeft * s, kRowTops[row] * s,
                         kRowWidth * s, kRowHeight * s, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    const SIZE frame = FrameSize(dpi_);
    SetWindowPos(window_, nullptr, frameAt != nullptr ? frameAt->x : 0,
                 frameAt != nullptr ? frameAt->y : 0, frame.cx, frame.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | (frameAt != nullptr ? 0 : SWP_NOMOVE));
    InvalidateRect(window_, nullptr, TRUE);
}

void Win32MainWindow::OnDpiChanged(UINT dpi, const RECT& suggested) {
    // Where Windows suggests, which keeps the window under the pointer that dragged it; the
    // size is the window's own (WM_GETDPISCALEDSIZE has told Windows so already).
    dpi_ = dpi;
    scale_ = LayoutScale(dpi);
    const POINT at{suggested.left, suggested.top};
    Place(&at);
}

bool Win32MainWindow::MoveFocusByArrowKey(const MSG& message) {
    bool back = false;
    if (message.message != WM_KEYDOWN || !IsArrowKey(message.wParam, back) ||
        (message.hwnd != window_ && IsChild(window_, message.hwnd) == FALSE)) {
        return false;
    }
    const HWND focus = GetFocus();
    if (const HWND next = NextFocus(focus == window_ ? nullptr : focus, back)) {
        FocusOn(next);
    }
    return true;
}

void Win32MainWindow::FocusOn(HWND target) {
    SetFocus(target);
    // As the dialog manager does when Tab moves the focus: the push button with the focus is
    // the default one (its frame shows where the focus is, and Enter presses it).
    for (const ControlLayout& layout : kControlLayout) {
        if (layout.kind == ControlKind::Button || layout.kind == ControlKind::WideButton) {
            const HWND button = controls_[static_cast<std::size_t>(layout.id)].window;
            SendMessageW(button, BM_SETSTYLE, button == target ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                         TRUE);
        }
    }
}

void Win32MainWindow::FollowUpdate() {
    if (form_ == nullptr) {
        return;
    }
    if (form_->UpdateRunning()) {
        sessionEnd_.Begin(window_);
    } else {
        sessionEnd_.End();
    }
}

LRESULT Win32MainWindow::OnQueryEndSession() {
    FollowUpdate();
    const LRESULT answer = sessionEnd_.AnswerQueryEndSession();
    if (answer == FALSE) {
        std::string line = "Refused to end the session: ";
        for (const wchar_t* c = kSessionEndBlockReason; *c != L'\0'; ++c) {
            line.push_back(static_cast<char>(*c));  // the reason is ASCII
        }
        line += sessionEnd_.ReasonGiven() ? "\n" : " (Windows did not take the reason)\n";
        OutputDebugStringA(line.c_str());
    }
    return answer;
}

void Win32MainWindow::Sync() {
    if (form_ == nullptr || syncing_) {
        return;
    }
    syncing_ = true;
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
    KeepFocus();
    FollowUpdate();
    synced_ = true;
    syncing_ = false;
}

bool Win32MainWindow::TakesFocus(HWND control) const {
    if (control == nullptr || GetParent(control) != window_ || IsWindowEnabled(control) == FALSE ||
        IsWindowVisible(control) == FALSE ||
        (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) == 0) {
        return false;
    }
    RECT client;
    RECT rect;
    GetClientRect(window_, &client);
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
    return rect.left >= client.left && rect.top >= client.top && rect.right <= client.right &&
           rect.bottom <= client.bottom;
}

HWND Win32MainWindow::NextFocus(HWND from, bool previous) const {
    // The dialog manager's tab order (the layout's creation order), skipping stops that
    // cannot take the focus.
    HWND candidate = from;
    for (std::size_t step = 0; step < kControlCount; ++step) {
        const HWND next = GetNextDlgTabItem(window_, candidate, previous ? TRUE : FALSE);
        if (next == nullptr || next == candidate) {
            break;
        }
        if (TakesFocus(next)) {
            return next;
        }
        candidate = next;
    }
    return TakesFocus(from) ? from : nullptr;
}

void Win32MainWindow::KeepFocus() {
    // Only while the window or one of its controls has the focus: a message box keeps it.
    const HWND focus = GetFocus();
    // Disabling the control with the focus leaves the focus nowhere.
    if (focus == window_ || (focus == nullptr && GetActiveWindow() == window_)) {
        // Kept by the window while no control can take it (during an update): the first
        // button that comes back gets it.
        if (const HWND first = NextFocus(nullptr, false)) {
            FocusOn(first);
        } else if (focus == nullptr) {
            FocusOn(window_);
        }
        return;
    }
    if (focus == nullptr || GetParent(focus) != window_ || TakesFocus(focus)) {
        return;
    }
    // Handed on in tab order, as the framework hands on the focus of a control it disables;
    // without a control left the window itself keeps the keyboard.
    const HWND next = NextFocus(focus, false);
    FocusOn(next != nullptr ? next : window_);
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
        SetWindowPos(shown.window, nullptr, shown.left * scale_, shown.top * scale_, 0, 0,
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
        case WM_ACTIVATE:
            // The focus comes back to the control that had it when another window took over.
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                lastFocus_ = focus != nullptr && GetParent(focus) == window_ ? focus : nullptr;
            }
            break;
        case WM_SETFOCUS:
            // Onto a visible button: the one that had it before, or the first in tab order
            // (UPDATE when it is shown, else EXIT); none during the update.
            if (const HWND target =
                    TakesFocus(lastFocus_) ? lastFocus_ : NextFocus(nullptr, false)) {
                FocusOn(target);
            }
            return 0;
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.CtlType != ODT_BUTTON && item.CtlType != ODT_STATIC) {
                break;
            }
            PaintClassicControl(item, scale_);
            return TRUE;
        }
        case WM_GETDPISCALEDSIZE:
            // Tells Windows the size for the monitor the window is moving to.
            *reinterpret_cast<SIZE*>(lParam) = FrameSize(static_cast<UINT>(wParam));
            return TRUE;
        case WM_DPICHANGED:
            OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_QUERYENDSESSION:
            return OnQueryEndSession();
        case WM_CLOSE:
            // Closing the main window ends the application once the running handler returns.
            application_.Terminate();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
