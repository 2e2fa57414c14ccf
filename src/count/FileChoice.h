#pragma once

#include "platform/Failure.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace count {

// The file name field holds one name as it is, spaces and all, or several names each in double
// quotes (a quote inside one doubled) with spaces between them: "a.txt" "say ""hi"".txt". A
// field that does not read as such a list is one name; the empty name is standard input.
std::vector<std::string> namesInField(std::string_view field);

// The field that reads as those names again. One name stays as it is, unless it would read as
// a list itself; then it is quoted too.
std::string fieldOfNames(const std::vector<std::string>& names);

// The text in double quotes, each quote inside it doubled: a name as the field lists it, and a
// comma-separated value as RFC 4180 quotes it.
std::string quoted(std::string_view text);

// A file a run counts, found among the names chosen.
struct ChosenFile
{
    // The name the file is opened by.
    std::string path;
    // The name its report line shows: as chosen, or below its folder.
    std::string shown;
    // Found in a chosen folder: counted only when it holds text or a document, else skipped.
    bool inFolder = false;
    // Found in a folder and neither a regular file nor a link to one (a FIFO, a socket, a
    // device): never opened, since it may never end, and reported as skipped.
    bool special = false;
    // Why the folder could not list it, when it could not; such a file is reported as
    // unreadable.
    std::optional<platform::Failure> failure;
    // Its size when it was chosen or listed, for the bar: a regular file's bytes (a link's
    // file's), else 0. A file chosen by name that another handle had open may give 0 (see
    // platform::fileSizeOf); it is read to its end all the same.
    std::int64_t size = 0;
};

// What the names chosen stand for. A folder stands for the files in it and below it, in path
// order, each folder's entries by name; hidden files and folders (a name starting with a dot)
// are left out, and so are symbolic links to folders, which could lead round in a loop or to
// files counted twice. Any other name, missing or not, stands for itself.
struct Job
{
    std::vector<ChosenFile> files;
    // More than one file chosen, or a folder: the report has a line per file and a total.
    bool several = false;
};

// step() is called after each entry of a folder listed, so a window can stay live while a
// large tree is listed; it may throw to stop.
Job jobOf(const std::vector<std::string>& names, const std::function<void()>& step = {});

} // namespace count
