// The classic look of the window: Qt's built-in "Windows" style, the button-face palette,
// and the bitmap font "MS Sans Serif" at the layout's character heights.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QString>

class QApplication;

inline constexpr const char* kFallbackFamily = "Liberation Sans";

// The files of the classic faces, where the platform keeps them; the program hands them in.
// A face whose file is missing (or not given) is replaced.
struct ClassicFontFiles {
    const char* msSansSerif = nullptr;  // the bitmap "MS Sans Serif"
    const char* tahoma = nullptr;       // the outline Tahoma
};

// Lets Qt scale the fixed pixel layout by the desktop's scale factor, rounded to a whole
// factor (1.5 becomes 2), at which the window is drawn as an exact enlargement of its
// one-to-one picture. Call before the QApplication is constructed; the environment
// (QT_SCALE_FACTOR_ROUNDING_POLICY) still has the last word.
void SetDisplayScaling();

// The whole factor `ratio` is (2 for 2.0), or 0 when it is fractional.
int WholeScaleFactor(qreal ratio);

// Loads the faces of `fonts`, then sets the style, palette, application font (message boxes
// use it) and the program's icon for every window. Call once, after construction and before
// any window or font of this look is made.
void ApplyClassicLook(QApplication& app, const ClassicFontFiles& fonts);

// The packaged icon, carried in the program, at each of its sizes.
QIcon ProgramIcon();

QPalette ClassicPalette();

// The form's font for `characterHeight` pixels (VCL-style: the height of the characters,
// without internal leading): "MS Sans Serif" when its file is there and every screen shows
// one device pixel per pixel; else a scalable face (ScalableFont), as a bitmap face cannot
// grow with the display's scale.
QFont FormFont(int characterHeight);

// An outline face at `characterHeight` pixels: Tahoma when its file is there, else the
// fallback family.
QFont ScalableFont(int characterHeight);

// Text in "MS Sans Serif" at a character height. Qt's font matching sees only the smallest
// strike of the bitmap font, so larger heights draw the glyphs of the right strike directly.
class ClassicText {
public:
    static const ClassicText& ForCharacterHeight(int characterHeight);

    int lineHeight() const;  // the cell height: ascent and descent
    int width(const QString& text) const;
    // Draws `text` centred in `area` in the painter's pen colour. On a device of more than
    // one pixel per pixel the bitmap strike cannot scale, so the scalable face stands in;
    // for an exact enlargement, draw at one pixel per pixel and enlarge the picture.
    void drawCentred(QPainter& painter, const QRect& area, const QString& text) const;
    QString description() const;  // family and strike, for diagnostics

private:
    explicit ClassicText(int characterHeight);
    QRawFont raw_;  // valid when the bitmap font was found
    QFont fallback_;
    QFont scalable_;
};

// True when "MS Sans Serif" was loaded from its file; otherwise the fallback family is used.
bool HaveMsSansSerif();
