// Widgets that draw their text with ClassicText: a flat panel with one centred line (a
// status row, static text to assistive technology, named by its text) and a push button with
// the classic bevel.
#pragma once

#include <QPushButton>
#include <QWidget>

class ClassicText;
class QAccessibleEvent;

// Where the rows' announcements go: Qt's accessibility, which passes them on only while an
// assistive technology listens; tests put their own recorder in its place.
using AccessibilityEventSink = void (*)(QAccessibleEvent* event);
void SetAccessibilityEventSink(AccessibilityEventSink sink);  // null: Qt's accessibility

class RowPanel : public QWidget {
public:
    RowPanel(int characterHeight, QWidget* parent);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Tells assistive technology what the row says now (on a change of screen).
    void announce();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ClassicText& font_;
    QString text_;
};

class ClassicButton : public QPushButton {
public:
    ClassicButton(int characterHeight, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ClassicText& font_;
};
