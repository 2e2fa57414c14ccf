/*
 * Lists one folder without going down into it, with a kind for its entries and a size for regular
 * files. A failure to open or read the folder is stored in the listing, while an entry that cannot
 * be examined carries its own failure and the listing goes on. Entries keep the order readdir
 * gives them.
 */
#include "platform/Folder.h"

#include "platform/posix/Errors.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {

struct Closer
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

FolderEntry entryOf(std::string name, const struct stat& status)
{
    FolderEntry entry{std::move(name), FileKind::Other, 0, std::nullopt};
    if (S_ISREG(status.st_mode)) {
        entry.kind = FileKind::Regular;
        entry.size = status.st_size;
    } else if (S_ISDIR(status.st_mode)) {
        entry.kind = FileKind::Folder;
    } else if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        entry.kind = FileKind::Pipe;
    }
    return entry;
}

} // namespace

FolderListing listFolder(const std::string& path, const std::function<void()>& step)
{
    FolderListing listing;
    const std::unique_ptr<DIR, Closer> dir(::opendir(path.c_str()));
    if (!dir) {
        listing.failure = posix::failureOf(errno);
        return listing;
    }
    // readdir returns null both at the end and on failure, and only errno tells the two apart. It
    // is cleared before each call because step or fstatat may leave a value behind.
    errno = 0;
    for (const dirent* entry; (entry = ::readdir(dir.get())) != nullptr; errno = 0) {
        if (step)
            step();
        // Hidden, as "." and ".." are.
        if (entry->d_name[0] == '.')
            continue;
        struct stat link;
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
            listing.entries.push_back({entry->d_name, FileKind::Other, 0, posix::failureOf(errno)});
            continue;
        }
        // A link counts as what it leads to. One that leads nowhere or to a folder is left out, so
        // a caller going down the listed folders does not pass through links.
        if (S_ISLNK(link.st_mode)) {
            struct stat target;
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &target, 0) != 0 ||
                S_ISDIR(target.st_mode))
                continue;
            listing.entries.push_back(entryOf(entry->d_name, target));
            continue;
        }
        listing.entries.push_back(entryOf(entry->d_name, link));
    }
    // Entries read before the failure stay in the listing.
    if (errno != 0)
        listing.failure = posix::failureOf(errno);
    return listing;
}

char pathSeparator()
{
    return '/';
}

bool isPathSeparator(char c)
{
    return c == '/';
}

} // namespace platform
