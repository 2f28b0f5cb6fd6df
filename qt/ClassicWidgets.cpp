#include "qt/ClassicWidgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "qt/ClassicLook.h"

namespace {

constexpr int kFocusInset = 4;  // the dotted focus rectangle inside the bevel

// Runs `paint` on a painter over `widget`. At a whole scale factor n > 1 it paints at one
// device pixel per pixel into an image that is then enlarged n times: the bitmap face and
// the style's one-pixel bevels look exactly as at scale 1, only bigger and as sharp.
template <typename Paint>
void PaintEnlarged(QWidget& widget, Paint paint) {
    const int factor = WholeScaleFactor(widget.devicePixelRatioF());
    if (factor <= 1) {
        QStylePainter painter(&widget);
        paint(painter);
        return;
    }
    QImage picture(widget.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QStylePainter painter(&picture, &widget);
        paint(painter);
    }
    QImage enlarged =
        picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    enlarged.setDevicePixelRatio(factor);  // the widget's own ratio: copied pixel for pixel
    QPainter(&widget).drawImage(QPoint(0, 0), enlarged);
}

// A status row is static text to assistive technology (a plain widget would be a nameless
// client area).
QAccessibleInterface* RowAccessible(const QString& /*className*/, QObject* object) {
    auto* row = dynamic_cast<RowPanel*>(object);
    return row != nullptr ? new QAccessibleWidget(row, QAccessible::StaticText) : nullptr;
}

AccessibilityEventSink accessibilitySink = &QAccessible::updateAccessibility;

}  // namespace

void SetAccessibilityEventSink(AccessibilityEventSink sink) {
    accessibilitySink = sink != nullptr ? sink : &QAccessible::updateAccessibility;
}

RowPanel::RowPanel(int characterHeight, QWidget* parent)
    : QWidget(parent), font_(ClassicText::ForCharacterHeight(characterHeight)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&RowAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

void RowPanel::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        setAccessibleName(text);
        update();
    }
}

void RowPanel::announce() {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    accessibilitySink(&event);
}

void RowPanel::paintEvent(QPaintEvent* /*event*/) {
    PaintEnlarged(*this, [this](QStylePainter& painter) {
        painter.setPen(palette().color(QPalette::WindowText));
        font_.drawCentred(painter, rect(), text_);
    });
}

ClassicButton::ClassicButton(int characterHeight, QWidget* parent)
    : QPushButton(parent), font_(ClassicText::ForCharacterHeight(characterHeight)) {}

void ClassicButton::paintEvent(QPaintEvent* /*event*/) {
    PaintEnlarged(*this, [this](QStylePainter& painter) {
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);

        QRect text = rect();
        if (isDown() || isChecked()) {
            text.translate(1, 1);
        }
        if (isEnabled()) {
            painter.setPen(palette().color(QPalette::ButtonText));
            font_.drawCentred(painter, text, this->text());
        } else {
            // Classic disabled text: embossed, a highlight under a shadow.
            painter.setPen(palette().color(QPalette::Light));
            font_.drawCentred(painter, text.translated(1, 1), this->text());
            painter.setPen(palette().color(QPalette::Dark));
            font_.drawCentred(painter, text, this->text());
        }
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    });
}
