// Child-window identifiers of the main window, by layout position. Also used by tools that
// inspect the running window from outside (the smoke test's probe).
#pragma once

#include <cstddef>

// The controls of the layout, by their ControlId.
inline constexpr int kControlIdBase = 1000;
// The nine status groups, by ScreenId.
inline constexpr int kGroupIdBase = 1100;
// The rows of the groups: kRowIdBase + ScreenId * kRowIdStride + row (0 = top).
inline constexpr int kRowIdBase = 1200;
inline constexpr int kRowIdStride = 10;

constexpr int ControlWindowId(std::size_t control) {
    return kControlIdBase + static_cast<int>(control);
}
constexpr int GroupWindowId(std::size_t screen) {
    return kGroupIdBase + static_cast<int>(screen);
}
constexpr int RowWindowId(std::size_t screen, std::size_t row) {
    return kRowIdBase + static_cast<int>(screen) * kRowIdStride + static_cast<int>(row);
}
