#pragma once

#include <QString>
#include <Qt>
#include <optional>

class QMimeData;

namespace ui {

// A drop the window takes: one local file, as a file manager drags it.
struct FileDrop
{
    QString file;
    Qt::DropAction action;
};

// The drop to take from data dragged with the given possible actions: exactly one file: URL
// of this machine naming something that exists and is not a folder, taken as a copy (or a
// link when the source offers no copy), never as a move, so the source never deletes the file.
// Nullopt for anything else: several files, a folder, a remote URL, plain text.
std::optional<FileDrop> acceptableDrop(const QMimeData* data, Qt::DropActions possible);

} // namespace ui
