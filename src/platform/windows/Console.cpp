#include "platform/Console.h"

#include "platform/windows/Errors.h"

#include <algorithm>
#include <cwchar>
#include <windows.h>

namespace platform {

namespace {

// The console of the program that started this one, taken once and only when there is text for
// it: a windowed program is given none, and one it made itself would flash up and vanish.
HANDLE parentConsole()
{
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
            return INVALID_HANDLE_VALUE; // ERROR_ACCESS_DENIED: attached already
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

bool writeBytes(HANDLE handle, std::string_view text)
{
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
        if (!WriteFile(handle, text.data(), size, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

bool writeCharacters(HANDLE handle, std::string_view text)
{
    if (text.empty())
        return true;
    // Bytes that are no UTF-8 show as U+FFFD rather than stop the rest.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return false;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
        if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0)
            return false;
        rest.remove_prefix(written);
    }
    return true;
}

bool writeTo(HANDLE handle, std::string_view text)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) ? writeCharacters(handle, text) : writeBytes(handle, text);
}

} // namespace

std::vector<std::string> programArguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(windows::utf8Of(wide[i], std::wcslen(wide[i])));
    LocalFree(wide);
    return arguments;
}

bool writeStandardText(StandardStream stream, std::string_view text)
{
    // Handles given by the parent (a file, a pipe, the console of a console program's parent)
    // come first; a windowed program started from a console without them has none.
    const HANDLE given =
        GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (given != nullptr && given != INVALID_HANDLE_VALUE &&
        GetFileType(given) != FILE_TYPE_UNKNOWN)
        return writeTo(given, text);
    return writeTo(parentConsole(), text);
}

} // namespace platform
