// The classic faces on Linux: Wine's replacements of them (Debian package fonts-wine), which
// fontconfig does not register, so the window loads them from their files.
#pragma once

#include "qt/ClassicLook.h"

inline constexpr ClassicFontFiles kWineFontFiles{
    .msSansSerif = "/usr/share/wine/fonts/ms_sans_serif.ttf",
    .tahoma = "/usr/share/wine/fonts/tahoma.ttf",
};
