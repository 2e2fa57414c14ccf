#include "platform/Locale.h"

#include "platform/windows/Errors.h"

#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <locale.h>
#include <string>
#include <windows.h>

namespace platform {

std::optional<long double> readCLocaleLongDouble(const std::string& text)
{
    // MinGW's strtold gives the x87's 80 bits, as glibc's does, but reads the decimal point of
    // the locale in force, which the program sets from the user's, and the runtime has no
    // locale of a thread's own to parse in. So the point is written as that locale writes it;
    // a text not read to its end (the locale changed meanwhile) is not taken.
    const lconv* conventions = std::localeconv();
    const std::string point =
        conventions && conventions->decimal_point && *conventions->decimal_point != '\0'
            ? conventions->decimal_point
            : ".";
    std::string local = text;
    if (const std::size_t at = local.find('.'); at != std::string::npos)
        local.replace(at, 1, point);
    char* end = nullptr;
    const long double value = std::strtold(local.c_str(), &end);
    if (end != local.c_str() + local.size())
        return std::nullopt;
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

namespace {

// One of the user's settings, read anew: the system keeps them, with the user's own changes,
// for the user's locale, and tells windows when they change.
std::string userSetting(LCTYPE type)
{
    wchar_t text[LOCALE_NAME_MAX_LENGTH];
    const int size = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, text, LOCALE_NAME_MAX_LENGTH);
    if (size <= 1)
        return {};
    return windows::utf8Of(text, static_cast<std::size_t>(size) - 1);
}

int userNumber(LCTYPE type)
{
    DWORD value = 0;
    const int size =
        GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&value), sizeof value / sizeof(wchar_t));
    return size > 0 ? static_cast<int>(value) : -1;
}

} // namespace

RegionalFormats userRegionalFormats()
{
    RegionalFormats formats;
    formats.decimalSeparator = userSetting(LOCALE_SDECIMAL);
    formats.thousandsSeparator = userSetting(LOCALE_STHOUSAND);
    formats.currencySymbol = userSetting(LOCALE_SCURRENCY);
    formats.currencyFormat = userNumber(LOCALE_ICURRENCY);
    formats.currencyDecimals = userNumber(LOCALE_ICURRDIGITS);
    return formats;
}

bool announcesRegionalChange(const void* message)
{
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg == nullptr || msg->message != WM_SETTINGCHANGE || msg->lParam == 0)
        return false;
    return std::wcscmp(reinterpret_cast<const wchar_t*>(msg->lParam), L"intl") == 0;
}

std::string messagesLocaleName()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    const int size = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (size <= 1)
        return {};
    return windows::utf8Of(name, static_cast<std::size_t>(size) - 1);
}

} // namespace platform
