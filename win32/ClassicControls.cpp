#include "win32/ClassicControls.h"

#include <string>

namespace {

// The text flags of a STATIC with SS_CENTER, SS_CENTERIMAGE and SS_NOPREFIX, and of a
// single-line push button.
constexpr UINT kRowTextFlags =
    DT_CENTER | DT_EXPANDTABS | DT_WORDBREAK | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
constexpr UINT kButtonTextFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
constexpr int kLabelInset = 2;  // the button's label area inside its bevel
constexpr int kFocusInset = 2;  // the dotted focus rectangle inside the bevel
constexpr int kMaxText = 512;
// The default button's frame, a one-pixel line of COLOR_WINDOWFRAME around its bevel.
constexpr int kDefaultFrame = 1;

WNDPROC buttonProc = nullptr;  // the BUTTON class's own window procedure

// The default state is kept in the button's user data (0 or 1).
LRESULT CALLBACK PushButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            return DLGC_BUTTON |
                   (IsDefaultPushButton(button) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
        case BM_SETSTYLE: {
            // Only the default state changes: the button keeps its owner-drawn style.
            const LONG_PTR isDefault = (wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? 1 : 0;
            if (::SetWindowLongPtrW(button, GWLP_USERDATA, isDefault) != isDefault &&
                lParam != FALSE) {
                ::InvalidateRect(button, nullptr, FALSE);
            }
            return 0;
        }
        default:
            return ::CallWindowProcW(buttonProc, button, message, wParam, lParam);
    }
}

std::wstring TextOf(HWND control) {
    wchar_t text[kMaxText] = {};
    ::GetWindowTextW(control, text, kMaxText);
    return text;
}

struct Label {
    const std::wstring* text;
    UINT flags;
};

BOOL CALLBACK DrawLabel(HDC dc, LPARAM data, WPARAM /*unused*/, int width, int height) {
    const auto& label = *reinterpret_cast<const Label*>(data);
    RECT area{0, 0, width, height};
    ::DrawTextW(dc, label.text->c_str(), -1, &area, label.flags);
    return TRUE;
}

void DrawRow(HDC dc, const RECT& area, const std::wstring& text) {
    ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    RECT textArea = area;
    ::DrawTextW(dc, text.c_str(), -1, &textArea, kRowTextFlags);
}

void DrawDefaultFrame(HDC dc, const RECT& area) {
    const HPEN pen = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_WINDOWFRAME));
    const HGDIOBJ previousPen = ::SelectObject(dc, pen);
    const HGDIOBJ previousBrush = ::SelectObject(dc, ::GetSysColorBrush(COLOR_BTNFACE));
    ::Rectangle(dc, area.left, area.top, area.right, area.bottom);
    ::SelectObject(dc, previousBrush);
    ::SelectObject(dc, previousPen);
    ::DeleteObject(pen);
}

void DrawButton(HDC dc, RECT bevel, const std::wstring& text, UINT state, bool isDefault) {
    const bool pushed = (state & ODS_SELECTED) != 0;
    // The default button: a frame around a smaller bevel, flat while pushed.
    if (isDefault) {
        DrawDefaultFrame(dc, bevel);
        ::InflateRect(&bevel, -kDefaultFrame, -kDefaultFrame);
    }
    const UINT pushedLook = isDefault ? DFCS_FLAT : DFCS_PUSHED;
    RECT frame = bevel;
    ::DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? pushedLook : 0));

    // The label centred in the area inside the bevel, one pixel down and right when pushed;
    // embossed when disabled.
    RECT inside = bevel;
    ::InflateRect(&inside, -kLabelInset, -kLabelInset);
    RECT measured = inside;
    ::DrawTextW(dc, text.c_str(), -1, &measured, kButtonTextFlags | DT_CALCRECT);
    const int width = measured.right - measured.left;
    const int height = measured.bottom - measured.top;
    int left = inside.left + (inside.right - inside.left - width) / 2;
    int top = inside.top + (inside.bottom - inside.top - height) / 2;
    if (pushed) {
        ++left;
        ++top;
    }
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    const Label label{&text, kButtonTextFlags};
    ::DrawStateW(dc, nullptr, DrawLabel, reinterpret_cast<LPARAM>(&label), 0, left, top, width,
                 height, DST_COMPLEX | ((state & ODS_DISABLED) != 0 ? DSS_DISABLED : DSS_NORMAL));

    if ((state & ODS_FOCUS) != 0) {
        RECT focus = bevel;
        ::InflateRect(&focus, -kFocusInset, -kFocusInset);
        ::DrawFocusRect(dc, &focus);
    }
}

// A bitmap selected into a memory DC for the life of the object.
class MemoryPicture {
public:
    MemoryPicture(HDC like, int width, int height)
        : dc_(::CreateCompatibleDC(like)), bitmap_(::CreateCompatibleBitmap(like, width, height)) {
        if (dc_ != nullptr && bitmap_ != nullptr) {
            previous_ = ::SelectObject(dc_, bitmap_);
        }
    }
    ~MemoryPicture() {
        if (previous_ != nullptr) {
            ::SelectObject(dc_, previous_);
        }
        if (bitmap_ != nullptr) {
            ::DeleteObject(bitmap_);
        }
        if (dc_ != nullptr) {
            ::DeleteDC(dc_);
        }
    }
    MemoryPicture(const MemoryPicture&) = delete;
    MemoryPicture& operator=(const MemoryPicture&) = delete;

    HDC Dc() const { return previous_ != nullptr ? dc_ : nullptr; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace

void MakeClassicPushButton(HWND button) {
    const auto previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PushButtonProc)));
    if (previous != &PushButtonProc) {
        buttonProc = previous;  // the same for every BUTTON
    }
}

bool IsDefaultPushButton(HWND button) {
    return ::GetWindowLongPtrW(button, GWLP_USERDATA) != 0;
}

void PaintClassicControl(const DRAWITEMSTRUCT& item, int scale) {
    const RECT& target = item.rcItem;
    const int width = (target.right - target.left) / scale;
    const int height = (target.bottom - target.top) / scale;
    if (width <= 0 || height <= 0) {
        return;
    }
    const MemoryPicture picture(item.hDC, width, height);
    const HDC dc = picture.Dc();
    if (dc == nullptr) {
        return;
    }
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    const HGDIOBJ previousFont = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    ::SetBkMode(dc, TRANSPARENT);
    const RECT area{0, 0, width, height};
    const std::wstring text = TextOf(item.hwndItem);
    if (item.CtlType == ODT_BUTTON) {
        DrawButton(dc, area, text, item.itemState, IsDefaultPushButton(item.hwndItem));
    } else {
        DrawRow(dc, area, text);
    }
    if (previousFont != nullptr) {
        ::SelectObject(dc, previousFont);
    }
    // Every pixel repeated `scale` times each way.
    ::SetStretchBltMode(item.hDC, COLORONCOLOR);
    ::StretchBlt(item.hDC, target.left, target.top, width * scale, height * scale, dc, 0, 0, width,
                 height, SRCCOPY);
}
