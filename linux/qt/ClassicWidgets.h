// Widgets that draw their text with ClassicText: a flat panel with one centred line (a
// status row) and a push button with the classic bevel.
#pragma once

#include <QPushButton>
#include <QWidget>

class ClassicText;

class RowPanel : public QWidget {
public:
    RowPanel(int characterHeight, QWidget* parent);
    void setText(const QString& text);
    const QString& text() const { return text_; }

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
