#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of a number in the C locale's form ("-12.5e3"), correctly rounded, whatever locale
// the process is in; nullopt where no C locale can be had. The caller vets the text first.
std::optional<long double> readCLocaleLongDouble(const std::string& text);

// Text in the encoding of the C library's current locale (as localeconv() answers), as UTF-8;
// empty when it is empty or cannot be converted.
std::string localeTextToUtf8(const char* text);

// How the user's region writes numbers and money, in UTF-8. An empty text or a negative number
// is one the system does not give.
struct RegionalFormats
{
    std::string decimalSeparator;
    std::string thousandsSeparator;
    std::string currencySymbol;
    // Where the symbol goes: 0 before the amount, 1 after it, 2 before it and a space, 3 after
    // a space.
    int currencyFormat = -1;
    int currencyDecimals = -1;
};

// The user's regional formats as they are now: the C library's current locale where they are
// the locale's (setlocale must have been called), the user's own settings on Windows.
RegionalFormats userRegionalFormats();

// Whether a message of the system's window system (a Windows MSG) announces a change of the
// user's regional formats, after which userRegionalFormats() answers anew. Always false where
// no such message comes.
bool announcesRegionalChange(const void* message);

// The name of the locale the user's messages are in ("ru_RU.UTF-8", "ru-RU"), "C" or empty
// where it is none.
std::string messagesLocaleName();

} // namespace platform
