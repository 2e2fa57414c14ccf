#include "count/FileChoice.h"

#include "platform/File.h"
#include "platform/Folder.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace count {

namespace {

// The names of a quoted list, or nothing when the field is not one.
std::optional<std::vector<std::string>> quotedNames(std::string_view field)
{
    std::vector<std::string> names;
    std::size_t i = 0;
    while (i < field.size()) {
        if (field[i] != '"')
            return std::nullopt;
        std::string name;
        for (++i;; ++i) {
            if (i == field.size())
                return std::nullopt; // a quote left open
            if (field[i] == '"') {
                if (i + 1 < field.size() && field[i + 1] == '"') {
                    name += '"';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            name += field[i];
        }
        names.push_back(std::move(name));
        // Names are apart, by one space or more; the last may be followed by spaces too.
        const std::size_t next = field.find_first_not_of(' ', i);
        if (next == i && i < field.size())
            return std::nullopt;
        i = next == std::string_view::npos ? field.size() : next;
    }
    if (names.empty())
        return std::nullopt;
    return names;
}

// The name without the separators it ends in, but the root's own.
std::string trimmedFolder(std::string path)
{
    while (path.size() > 1 && platform::isPathSeparator(path.back()))
        path.pop_back();
    return path;
}

// Lists the folder's files into files, below shown (which ends in a separator or is empty);
// step() after each entry.
void listFolder(const std::string& path, const std::string& shown, std::vector<ChosenFile>& files,
                const std::function<void()>& step)
{
    platform::FolderListing listing = platform::listFolder(path, step);
    // A folder that cannot be listed has a line of its own, by its name.
    const std::string named = shown.empty() ? path : shown;
    const std::string prefix = path.size() == 1 && platform::isPathSeparator(path[0])
                                   ? path
                                   : path + platform::pathSeparator();
    // An entry that cannot be looked at has its line at once; the others come in name order.
    std::vector<platform::FolderEntry> entries;
    for (platform::FolderEntry& entry : listing.entries) {
        if (entry.failure)
            files.push_back(
                {prefix + entry.name, shown + entry.name, true, false, entry.failure, 0});
        else
            entries.push_back(std::move(entry));
    }
    if (listing.failure) {
        files.push_back({path, named, true, false, listing.failure, 0});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                  return a.name < b.name;
              });
    for (const platform::FolderEntry& entry : entries) {
        const std::string below = prefix + entry.name;
        if (entry.kind == platform::FileKind::Folder)
            listFolder(below, shown + entry.name + platform::pathSeparator(), files, step);
        else
            files.push_back({below, shown + entry.name, true,
                             entry.kind != platform::FileKind::Regular, std::nullopt, entry.size});
    }
}

// The folder's own name, for the lines of its files: "/a/b/" gives "b".
std::string lastPart(const std::string& folder)
{
    std::string trimmed = trimmedFolder(folder);
    const auto separator =
        std::find_if(trimmed.rbegin(), trimmed.rend(), platform::isPathSeparator);
    return separator == trimmed.rend() ? trimmed : std::string(separator.base(), trimmed.end());
}

} // namespace

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::vector<std::string> namesInField(std::string_view field)
{
    if (auto names = quotedNames(field))
        return std::move(*names);
    return {std::string(field)};
}

std::string fieldOfNames(const std::vector<std::string>& names)
{
    if (names.size() == 1 && !quotedNames(names.front()))
        return names.front();
    std::string field;
    for (const std::string& name : names) {
        if (!field.empty())
            field += ' ';
        field += quoted(name);
    }
    return field;
}

Job jobOf(const std::vector<std::string>& names, const std::function<void()>& step)
{
    Job job;
    job.several = names.size() > 1;
    for (const std::string& name : names) {
        const std::optional<platform::FileStatus> status = platform::statusOf(name);
        if (!status || status->kind != platform::FileKind::Folder) {
            // A named file is sized for the bar as the system allows (see fileSizeOf); a
            // folder's files by their listing.
            const std::int64_t size = status && status->kind == platform::FileKind::Regular
                                          ? platform::fileSizeOf(name)
                                          : 0;
            job.files.push_back({name, name, false, false, std::nullopt, size});
            continue;
        }
        job.several = true;
        // One folder alone: its files by their names below it. Among other names, the folder's
        // own name leads, so no two lines read alike.
        const std::string shown =
            names.size() == 1 ? "" : lastPart(name) + platform::pathSeparator();
        listFolder(trimmedFolder(name), shown, job.files, step);
    }
    return job;
}

} // namespace count
