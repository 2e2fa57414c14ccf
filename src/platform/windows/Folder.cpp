/*
 * Lists a folder's visible entries through the Win32 find calls. The path becomes a wildcard
 * pattern, the search refills one WIN32_FIND_DATAW, and each entry is skipped or added with its
 * kind and size. An unusable path or a failed search is recorded in the listing, so callers check
 * failure as well as entries.
 */
#include "platform/Folder.h"

#include "platform/windows/Errors.h"

#include <windows.h>

namespace platform {

namespace {

// Closes the search on every way out of listFolder, also when step throws.
struct Search
{
    HANDLE handle;
    ~Search()
    {
        if (handle != INVALID_HANDLE_VALUE)
            FindClose(handle);
    }
};

std::int64_t sizeOf(const WIN32_FIND_DATAW& data)
{
    // The high half is widened first, since shifting a 32-bit value by 32 is undefined. High 1 and
    // low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                     data.nFileSizeLow);
}

} // namespace

FolderListing listFolder(const std::string& path, const std::function<void()>& step)
{
    FolderListing listing;
    std::wstring folder;
    try {
        folder = windows::wideName(path);
    } catch (const SystemError& e) {
        listing.failure = e.failure();
        return listing;
    }
    // An empty path gets no separator, which would turn it into the current drive's root.
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
        folder += L'\\';
    WIN32_FIND_DATAW data;
    Search search{FindFirstFileExW((folder + L'*').c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH)};
    if (search.handle == INVALID_HANDLE_VALUE) {
        // Read before GetFileAttributesW, which can overwrite the thread's last error.
        const DWORD error = GetLastError();
        // A drive's root has no "." to match: an empty one gives no entry at all.
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        // Only a search that matched nothing in an existing folder gives an empty listing without
        // failure.
        if (error != ERROR_FILE_NOT_FOUND || attributes == INVALID_FILE_ATTRIBUTES ||
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            listing.failure = windows::failureOf(error);
        return listing;
    }
    do {
        if (step)
            step();
        // Hidden: a name with a leading dot, as "." and ".." are, and what Windows itself
        // hides from a folder's view.
        if (data.cFileName[0] == L'.' || (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        std::string name = windows::utf8Of(data.cFileName, wcslen(data.cFileName));
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // Links and junctions to folders are left out; a link to a file stands for it.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            const std::optional<FileStatus> target = statusOf(windows::utf8Of(folder) + name);
            if (!target || target->kind == FileKind::Folder)
                continue;
            listing.entries.push_back({std::move(name), target->kind, target->size, std::nullopt});
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            listing.entries.push_back({std::move(name), FileKind::Folder, 0, std::nullopt});
        else
            listing.entries.push_back(
                {std::move(name), FileKind::Regular, sizeOf(data), std::nullopt});
    } while (FindNextFileW(search.handle, &data));
    // The loop ends after the last entry or on an error, and only the error code tells which.
    // Entries found before an error stay in the listing.
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES)
        listing.failure = windows::failureOf(error);
    return listing;
}

char pathSeparator()
{
    return '\\';
}

bool isPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace platform
