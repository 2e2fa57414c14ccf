#pragma once

#include <QStringList>
#include <Qt>
#include <optional>

class QMimeData;

namespace ui {

// A drop the window takes: local files and folders, as a file manager drags them.
struct FileDrop
{
    QStringList files;
    Qt::DropAction action;
};

// The drop to take from data dragged with the given possible actions: file: URLs of this
// machine, each naming a file or folder that exists, taken as a copy (or a link when the
// source offers no copy), never as a move, so the source never deletes a file. Nullopt for
// anything else: a remote URL among them, a missing file, plain text.
std::optional<FileDrop> acceptableDrop(const QMimeData* data, Qt::DropActions possible);

} // namespace ui
