#include "ui/LinkLabel.h"

#include <QMouseEvent>

namespace ui {

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // A caption is shown as it is, even when it happens to look like markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setCursor(Qt::PointingHandCursor);

    QFont linkFont = font();
    linkFont.setUnderline(true);
    linkFont.setWeight(QFont::Normal);
    setFont(linkFont);

    QPalette linkPalette = palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    setPalette(linkPalette);
    // A widget without a role of its own paints its text in the colour that goes with its
    // background's role, which it takes from its parents: on the window's button-face
    // background that is the button text colour, and the link would be drawn black.
    setForegroundRole(QPalette::WindowText);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton)
        emit mouseDown(button);
    QLabel::mousePressEvent(event);
}

void LinkLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other here.
    mousePressEvent(event);
}

} // namespace ui
