/*
 * Gathers one resource folder's files into a single icon; an empty or absent folder gives a null
 * icon.
 */
#include "ui/Pictures.h"

#include <QDir>
#include <QFileInfo>

namespace ui {

QIcon pictureIcon(const QString& name)
{
    QIcon icon;
    const QDir folder(QStringLiteral(":/icons/") + name);
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name))
        icon.addFile(file.filePath());
    return icon;
}

} // namespace ui
