#pragma once

#include "platform/Failure.h"
#include "platform/File.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An entry of a folder: a link stands for the file it leads to.
struct FolderEntry
{
    std::string name;
    FileKind kind = FileKind::Other;
    // A regular file's bytes; 0 for anything else.
    std::int64_t size = 0;
    // Set when the entry's status could not be read; kind and size mean nothing then.
    std::optional<Failure> failure;
};

struct FolderListing
{
    // In the system's order. Hidden entries are left out, and so are links to folders (which
    // could lead round in a loop or to files counted twice) and links that lead nowhere.
    std::vector<FolderEntry> entries;
    // Set when the folder could not be opened or read to its end.
    std::optional<Failure> failure;
};

// The entries of the folder at path; step() after each entry the system gives, so a caller
// can stay live while a large folder is listed (it may throw to stop).
FolderListing listFolder(const std::string& path, const std::function<void()>& step);

// The character between a folder's name and its entries' in a path.
char pathSeparator();
// True for a character that separates the parts of a path ('/' and, where it is one, '\\').
bool isPathSeparator(char c);

} // namespace platform
