/*
 * Paints a text row and a push button whose text comes from ClassicText instead of Qt's own label
 * drawing. Both widgets keep a reference to a font chosen by character height, and each paint
 * measures the text, centres it and draws it.
 */
#include "linux/qt/ClassicWidgets.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "linux/qt/ClassicLook.h"

namespace {

// Where centred text of `size` goes in `area`.
QPoint Centred(const QRect& area, QSize size) {
    // A 40-pixel text in a 100-pixel area starts 30 pixels in; text wider than the area gets a
    // negative offset and overhangs both sides.
    return {area.left() + (area.width() - size.width()) / 2,
            area.top() + (area.height() - size.height()) / 2};
}

constexpr int kFocusInset = 4;  // the dotted focus rectangle inside the bevel

}  // namespace

RowPanel::RowPanel(int characterHeight, QWidget* parent)
    : QWidget(parent), font_(ClassicText::ForCharacterHeight(characterHeight)) {}

void RowPanel::setText(const QString& text) {
    // Setting the same text again costs no repaint.
    if (text != text_) {
        text_ = text;
        update();
    }
}

void RowPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    font_.draw(painter, Centred(rect(), {font_.width(text_), font_.lineHeight()}), text_);
}

ClassicButton::ClassicButton(int characterHeight, QWidget* parent)
    : QPushButton(parent), font_(ClassicText::ForCharacterHeight(characterHeight)) {}

void ClassicButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the bevel is left to the style: drawing the whole control would add Qt's own label
    // under the text.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QPoint at = Centred(rect(), {font_.width(text()), font_.lineHeight()});
    // The text shifts with the sunken bevel, for a checked button as well as a pressed one.
    if (isDown() || isChecked()) {
        at += QPoint(1, 1);
    }
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::ButtonText));
        font_.draw(painter, at, text());
    } else {
        // Classic disabled text: embossed, a highlight under a shadow.
        painter.setPen(palette().color(QPalette::Light));
        font_.draw(painter, at + QPoint(1, 1), text());
        painter.setPen(palette().color(QPalette::Dark));
        font_.draw(painter, at, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
