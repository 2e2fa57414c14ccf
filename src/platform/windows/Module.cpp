/*
 * Loads DLLs by absolute path and works out Windows paths. A Module owns one library handle: load
 * checks the path and the file before calling the loader, and the destructor gives the handle
 * back. Of the path functions, canonicalPath asks the system, while isAbsolutePath and folderOf
 * look only at the text.
 */
#include "platform/Module.h"

#include "platform/windows/Errors.h"

#include <utility>
#include <windows.h>

namespace platform {

namespace {

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

Module Module::load(const std::string& path)
{
    // LOAD_WITH_ALTERED_SEARCH_PATH has undefined behaviour with a relative path.
    if (!isAbsolutePath(path))
        throw SystemError("not an absolute path: " + path, Failure::NotFound);
    const std::wstring wide = windows::wideName(path);
    // A file that can't be found throws the system's own error here, leaving BadModule for one
    // that is there but does not load.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw windows::errorOf(path, GetLastError());
    // The DLLs it needs are looked for beside it first, as they are installed.
    const HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle)
        throw SystemError(path, Failure::BadModule,
                          windows::errorOf("LoadLibraryExW", GetLastError()).what());
    return Module(handle);
}

// The source is left null, so the library is released only once.
Module::Module(Module&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

Module::~Module()
{
    if (m_handle)
        FreeLibrary(static_cast<HMODULE>(m_handle));
}

// An address is good only while the library stays loaded, so the Module must outlive its use.
void* Module::symbol(const char* name) const
{
    return m_handle ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name))
                    : nullptr;
}

bool isAbsolutePath(const std::string& path)
{
    // "C:\..." or "\\server\share\...": "\dir" and "C:dir" depend on the drive or its folder.
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2]))
        return true;
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

std::string canonicalPath(const std::string& path)
{
    std::wstring wide;
    try {
        wide = windows::wideName(path);
    } catch (const SystemError&) {
        return path;
    }
    // No access rights are needed to query the name; FILE_FLAG_BACKUP_SEMANTICS lets a folder be
    // opened too.
    const HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return path;
    std::wstring resolved(MAX_PATH, L'\0');
    DWORD n;
    // A buffer too small yields the size needed, terminator included; success yields the length
    // without it, so a smaller n ends the loop, as does a failure's 0.
    while (
        (n = GetFinalPathNameByHandleW(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) >= resolved.size())
        resolved.resize(n + 1);
    CloseHandle(handle);
    if (n == 0)
        return path;
    resolved.resize(n);
    // The system answers in the \\?\ form; a drive's path reads better without it.
    if (resolved.starts_with(L"\\\\?\\UNC\\"))
        resolved = L"\\\\" + resolved.substr(8);
    else if (resolved.starts_with(L"\\\\?\\") && resolved.size() >= 6 && resolved[5] == L':')
        resolved = resolved.substr(4);
    return windows::utf8Of(resolved);
}

// Drops the last separator and what follows: C:\dir\a.dll gives C:\dir, a bare name an empty
// string.
std::string folderOf(const std::string& path)
{
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

} // namespace platform
