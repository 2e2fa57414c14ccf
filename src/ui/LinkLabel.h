#pragma once

#include <QLabel>

namespace ui {

// A label that looks like a web link and reports every mouse press on it; what a press opens
// is up to the window.
class LinkLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LinkLabel(const QString& text, QWidget* parent = nullptr);

signals:
    // Left, right or middle button went down over the label, the second press of a double
    // click included.
    void mouseDown(Qt::MouseButton button);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace ui
