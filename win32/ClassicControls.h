// The window's status rows and push buttons, drawn by the window as the classic STATIC and
// BUTTON controls draw themselves (text, bevel, default frame, pushed and disabled states,
// focus rectangle), at one pixel per layout pixel, then enlarged by the window's whole scale
// factor with every pixel repeated: at 200 % the window is its 96-DPI picture doubled, as sharp,
// since the bitmap face has no glyphs at twice its size and the classic bevels are one pixel
// thin.
#pragma once

#include <windows.h>

// Makes `button`, a BUTTON of style BS_OWNERDRAW, answer the dialog manager as a push button
// does: it can be made the default button (BM_SETSTYLE with BS_DEFPUSHBUTTON, as the dialog
// manager does to the button Tab gives the focus), which then has the default frame and is
// pressed by Enter; it stays owner-drawn.
void MakeClassicPushButton(HWND button);

// Whether the push button is the default one.
bool IsDefaultPushButton(HWND button);

// Paints the owner-drawn control of `item` (a static row or a push button) with the font it
// was given (WM_SETFONT). The focus rectangle is drawn whenever the button has the focus,
// whatever the keyboard-cues setting: the focus must always be seen.
void PaintClassicControl(const DRAWITEMSTRUCT& item, int scale);
