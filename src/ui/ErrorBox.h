#pragma once

#include <QString>

class QWidget;

namespace ui {

// The message an error box shows: the error's own message, with a "." added when its last
// character sorts after ".".
QString errorBoxText(const QString& message);

// Shows an error that escaped a handler: the application's title as caption, a stop icon and OK.
void showErrorBox(QWidget* parent, const QString& message);

} // namespace ui
