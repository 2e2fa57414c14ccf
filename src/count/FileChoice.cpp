#include "count/FileChoice.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>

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

std::string quoted(const std::string& name)
{
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

bool hidden(const char* name)
{
    return name[0] == '.';
}

struct Closer
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The size a file's status gives it on the bar: a regular file's bytes, else nothing.
std::int64_t sizeOf(const struct stat& status)
{
    return S_ISREG(status.st_mode) ? status.st_size : 0;
}

// Lists the folder's files into files, below shown (which ends in a slash or is empty);
// step() after each entry.
void listFolder(const std::string& path, const std::string& shown, std::vector<ChosenFile>& files,
                const std::function<void()>& step)
{
    const std::unique_ptr<DIR, Closer> dir(::opendir(path.c_str()));
    // A folder that cannot be listed has a line of its own, by its name.
    const std::string named = shown.empty() ? path : shown;
    if (!dir) {
        files.push_back({path, named, true, false, errno, 0});
        return;
    }
    struct Entry
    {
        std::string name;
        bool folder;
        bool special;
        std::int64_t size;
    };
    std::vector<Entry> entries;
    const std::string prefix = path == "/" ? path : path + '/';
    errno = 0;
    for (const dirent* entry; (entry = ::readdir(dir.get())) != nullptr; errno = 0) {
        if (step)
            step();
        if (hidden(entry->d_name))
            continue;
        const std::string name = entry->d_name;
        struct stat link;
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
            files.push_back({prefix + name, shown + name, true, false, errno, 0});
            continue;
        }
        if (S_ISLNK(link.st_mode)) {
            // A link is followed to a file, never to a folder; one that leads nowhere (or
            // round in a loop) is no file of the folder's.
            struct stat target;
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &target, 0) != 0 ||
                S_ISDIR(target.st_mode))
                continue;
            entries.push_back({name, false, !S_ISREG(target.st_mode), sizeOf(target)});
            continue;
        }
        entries.push_back({name, S_ISDIR(link.st_mode),
                           !S_ISDIR(link.st_mode) && !S_ISREG(link.st_mode), sizeOf(link)});
    }
    if (errno != 0) {
        files.push_back({path, named, true, false, errno, 0});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
        const std::string below = prefix + entry.name;
        if (entry.folder)
            listFolder(below, shown + entry.name + '/', files, step);
        else
            files.push_back({below, shown + entry.name, true, entry.special, 0, entry.size});
    }
}

// The folder's own name, for the lines of its files: "/a/b/" gives "b".
std::string lastPart(const std::string& folder)
{
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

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
        // A name cut at a NUL would be some other file's: the file's own open refuses it.
        struct stat status;
        const bool found = !name.empty() && name.find('\0') == std::string::npos &&
                           ::stat(name.c_str(), &status) == 0;
        if (!found || !S_ISDIR(status.st_mode)) {
            job.files.push_back({name, name, false, false, 0, found ? sizeOf(status) : 0});
            continue;
        }
        job.several = true;
        // One folder alone: its files by their names below it. Among other names, the folder's
        // own name leads, so no two lines read alike.
        const std::string shown = names.size() == 1 ? "" : lastPart(name) + '/';
        std::string path = name;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        listFolder(path, shown, job.files, step);
    }
    return job;
}

} // namespace count
