// A picture of a window's client area as the screen shows it, saved as a 24-bit BMP file.
#pragma once

#include <windows.h>

// Takes the picture once the window has stopped changing (two looks in a row agree), and
// writes it to `path`. False when the window cannot be read or the file not written.
bool SaveClientPicture(HWND window, const char* path);
