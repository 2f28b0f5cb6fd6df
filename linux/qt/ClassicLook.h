// The classic look of the window on Linux: Qt's built-in "Windows" style, the button-face
// palette, and the bitmap font "MS Sans Serif" at the layout's character heights.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QString>

class QApplication;

inline constexpr const char* kMsSansSerifFile = "/usr/share/wine/fonts/ms_sans_serif.ttf";
inline constexpr const char* kFallbackFamily = "Liberation Sans";

// Keeps Qt from scaling the fixed pixel layout by the desktop's scale factor. Call before
// the QApplication is constructed.
void PinDisplayScaling();

// Style, palette, application font (message boxes use it). Call once, after construction.
void ApplyClassicLook(QApplication& app);

QPalette ClassicPalette();

// The form's font for `characterHeight` pixels (VCL-style: the height of the characters,
// without internal leading): "MS Sans Serif" when its file is there, else the fallback.
QFont FormFont(int characterHeight);

// Text in "MS Sans Serif" at a character height. Qt's font matching sees only the smallest
// strike of the bitmap font, so larger heights draw the glyphs of the right strike directly.
class ClassicText {
public:
    static const ClassicText& ForCharacterHeight(int characterHeight);

    int lineHeight() const;  // the cell height: ascent and descent
    int width(const QString& text) const;
    // Draws `text` with its cell's top left at `topLeft` in the painter's pen colour.
    void draw(QPainter& painter, QPoint topLeft, const QString& text) const;
    QString description() const;  // family and strike, for diagnostics

private:
    explicit ClassicText(int characterHeight);
    QRawFont raw_;  // valid when the bitmap font was found
    QFont fallback_;
};

// True when "MS Sans Serif" was loaded from its file; otherwise the fallback family is used.
bool HaveMsSansSerif();
