#pragma once

#include <QIcon>
#include <QString>

namespace ui {

// The icon of one of the program's pictures ("open", "calculator", "quorvix"): every file in
// its resource folder :/icons/<name>/, a drawing that scales to any size or bitmaps of the sizes
// it is shown at, whichever the build put there.
QIcon pictureIcon(const QString& name);

} // namespace ui
