/*
 * Carries errors and text between the program and the wide Windows calls. failureOf looks a system
 * code up in a table, and errorOf adds the system's message, which utf8Of turns into UTF-8. The
 * two directions of text differ in strictness: wideName throws for a name it cannot convert
 * exactly, while utf8Of puts a replacement character for a bad one, so the rest of a message still
 * comes through.
 */
#include "platform/windows/Errors.h"

#include <windows.h>

namespace platform::windows {

Failure failureOf(unsigned long error)
{
    static constexpr struct
    {
        unsigned long error;
        Failure failure;
    } kFailures[] = {
        {ERROR_FILE_NOT_FOUND, Failure::NotFound},
        {ERROR_PATH_NOT_FOUND, Failure::NotFound},
        {ERROR_BAD_NETPATH, Failure::NotFound},
        {ERROR_BAD_NET_NAME, Failure::NotFound},
        {ERROR_INVALID_DRIVE, Failure::NotFound},
        {ERROR_DIRECTORY, Failure::NotFound},
        {ERROR_ACCESS_DENIED, Failure::NoAccess},
        {ERROR_SHARING_VIOLATION, Failure::NoAccess},
        {ERROR_LOCK_VIOLATION, Failure::NoAccess},
        {ERROR_CANT_RESOLVE_FILENAME, Failure::LinkLoop},
        {ERROR_INVALID_NAME, Failure::BadName},
        {ERROR_FILENAME_EXCED_RANGE, Failure::BadName},
        {ERROR_BAD_PATHNAME, Failure::BadName},
        {ERROR_NO_UNICODE_TRANSLATION, Failure::BadName},
        {ERROR_NOT_SUPPORTED, Failure::NotSupported},
        {ERROR_OPERATION_ABORTED, Failure::Interrupted},
        {ERROR_NO_DATA, Failure::WriterGone},
        {ERROR_BROKEN_PIPE, Failure::WriterGone},
        {ERROR_BAD_EXE_FORMAT, Failure::BadModule},
        {ERROR_MOD_NOT_FOUND, Failure::BadModule},
        {ERROR_PROC_NOT_FOUND, Failure::BadModule},
        {ERROR_DLL_INIT_FAILED, Failure::BadModule},
    };
    for (const auto& known : kFailures)
        if (known.error == error)
            return known.failure;
    // A code without a row, such as ERROR_DISK_FULL, becomes Io.
    return Failure::Io;
}

SystemError errorOf(const std::string& what, unsigned long error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the message and stores its address in text, hence
    // the cast; LocalFree below releases it. IGNORE_INSERTS leaves marks such as %1 as they are,
    // since no arguments are passed for them.
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = size > 0 ? utf8Of(text, size) : "error " + std::to_string(error);
    LocalFree(text);
    // System messages usually end in a line break, which is cut off here.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    return SystemError(what, failureOf(error), words);
}

std::wstring wideName(const std::string& name)
{
    if (name.find('\0') != std::string::npos)
        throw SystemError("file name", Failure::BadName);
    // The conversion fails for a length of 0, so without this an empty name would be thrown out as
    // BadName.
    if (name.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                         static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0)
        throw SystemError("file name", Failure::BadName);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        wide.data(), size);
    // Past MAX_PATH a name is taken whole only in its \\?\ form, which the system takes as it
    // stands, without tidying it: so it is made absolute and tidied first.
    if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\"))
        return wide;
    // Without a buffer the call returns the length including the terminator. The second call
    // returns it without, so resize drops the extra character.
    const DWORD fullSize = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullSize == 0)
        return wide;
    std::wstring full(fullSize, L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), fullSize, full.data(), nullptr));
    // \\server\share\a becomes \\?\UNC\server\share\a, its first two backslashes dropped, while
    // C:\a becomes \\?\C:\a.
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string utf8Of(const wchar_t* text, std::size_t size)
{
    if (size == 0)
        return {};
    // The first call only measures. As the size is given, no terminator is counted, and out is
    // exactly length bytes long.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), length, nullptr,
                        nullptr);
    return out;
}

std::string utf8Of(const std::wstring& text)
{
    return utf8Of(text.data(), text.size());
}

} // namespace platform::windows
