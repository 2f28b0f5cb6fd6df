// The main window's layout: every control with its kind, position, size, caption and initial
// visibility, and the nine status screens with their five text rows. The form's state and
// every view (Qt on Linux, Win32 on Windows) are built from these tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kClientWidth = 480;
inline constexpr int kClientHeight = 202;
inline constexpr int kFormFontPx = 11;
inline constexpr int kButtonFontPx = 16;
inline constexpr int kRowFontPx = 16;
inline constexpr const char* kFormFontFamily = "MS Sans Serif";

inline constexpr int kGroupWidth = 473;
inline constexpr int kGroupHeight = 153;
inline constexpr int kRowLeft = 8;
inline constexpr int kRowWidth = 460;
inline constexpr int kRowHeight = 25;
inline constexpr int kRowsPerScreen = 5;
inline constexpr std::array<int, kRowsPerScreen> kRowTops = {5, 35, 65, 95, 125};

inline constexpr const char16_t* kLayoutCaption = u"Form1";
inline constexpr const char16_t* kWindowCaption = u"Tolvi R9 M.2 SSD Enclosure Tool EN v1.0";
inline constexpr const char* kApplicationTitle = "Korvant FW Update Utility";

enum class ControlKind : std::uint8_t {
    WideLabel,   // wide-text label
    ComboBox,    // 8-bit items
    Button,      // 8-bit caption
    Panel,       // 8-bit caption, no outer bevel
    WideButton,  // wide-text caption
};

// Controls of the wide kinds keep their caption as UTF-16, the 8-bit kinds as bytes.
constexpr bool IsWide(ControlKind kind) {
    return kind == ControlKind::WideLabel || kind == ControlKind::WideButton;
}

// The controls in the order the layout creates them (also their tab order). The nine status
// groups are created between pnl_Descript_5 and TntBtn_upd; they have their own table.
enum class ControlId : std::uint8_t {
    lab_string_version,
    lab_String_MultipleAttach,
    lab_String_Warring,
    cbb_DeviceList,
    btn_Refresh,
    pnl_Descript_2,
    pnl_Descript_1,
    btn_Exit,
    pnl_Descript_3,
    btn_upd,
    pnl_Descript_4,
    pnl_Descript_5,
    TntBtn_upd,
    TntBtn_exit,
    Count,
};
inline constexpr std::size_t kControlCount = static_cast<std::size_t>(ControlId::Count);

struct ControlLayout {
    ControlId id;
    const char* name;
    ControlKind kind;
    int left, top, width, height;
    const char16_t* caption;
    bool visible;
    int fontPx;  // 0: the form's font
};

extern const std::array<ControlLayout, kControlCount> kControlLayout;

// A control laid out wholly outside the client area is never seen (the text stores, the twin
// buttons); it never takes the keyboard focus either.
constexpr bool LiesOutsideClientArea(const ControlLayout& layout) {
    return layout.left >= kClientWidth || layout.top >= kClientHeight ||
           layout.left + layout.width <= 0 || layout.top + layout.height <= 0;
}

// ScreenId: which status screen is shown; any value above 8 shows screen 0.
enum ScreenId : std::uint32_t {
    kScreenInitial = 0,
    kScreenMultipleAttach = 1,
    kScreenNoDevice = 2,
    kScreenUpdateRequired = 3,
    kScreenNotSupported = 4,
    kScreenUpToDate = 5,
    kScreenUpdating = 6,
    kScreenUpdateSuccess = 7,
    kScreenUpdateFail = 8,
};
inline constexpr std::size_t kScreenCount = 9;
// Row 2 (index 1) of the version screens carries VersionText when shown.
inline constexpr std::size_t kVersionRow = 1;

struct RowLayout {
    const char* name;
    const char16_t* caption;  // empty for a blank row
};

struct ScreenLayout {
    const char* groupName;
    std::size_t creationOrder;                   // position among the nine groups in the layout
    std::array<RowLayout, kRowsPerScreen> rows;  // top to bottom
};

// Indexed by ScreenId.
extern const std::array<ScreenLayout, kScreenCount> kScreenLayout;

const ControlLayout& LayoutOf(ControlId id);
