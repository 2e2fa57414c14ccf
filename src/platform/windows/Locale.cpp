#include "platform/Locale.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <windows.h>

namespace platform {

std::optional<long double> readCLocaleLongDouble(const std::string& text)
{
    // MinGW's strtold gives the x87's 80 bits, as glibc's does, but reads the decimal point of
    // the locale in force, which the program sets from the user's. That locale is changed for
    // this thread alone while the number is read, so no other thread sees the change.
    const int previous = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (previous == -1)
        return std::nullopt;
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = current ? current : "C";
    if (!std::setlocale(LC_NUMERIC, "C")) {
        _configthreadlocale(previous);
        return std::nullopt;
    }
    const long double value = std::strtold(text.c_str(), nullptr);
    std::setlocale(LC_NUMERIC, saved.c_str());
    _configthreadlocale(previous);
    return value;
}

std::string localeTextToUtf8(const char* text)
{
    if (text == nullptr || *text == '\0')
        return {};
    // The "C" locale has no code page of its own: its text is the system's ANSI page.
    UINT page = ___lc_codepage_func();
    if (page == 0)
        page = CP_ACP;
    const int size = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text, -1, wide.data(), size);
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length) - 1);
    return out;
}

} // namespace platform
