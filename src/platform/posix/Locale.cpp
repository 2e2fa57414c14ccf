#include "platform/Locale.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace platform {

namespace {

// The process locale may be ru_RU (Qt sets it from the environment), so number conversion
// goes through a private "C" locale that nobody else can change.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

} // namespace

std::optional<long double> readCLocaleLongDouble(const std::string& text)
{
    const locale_t locale = cLocale();
    if (locale == locale_t{})
        return std::nullopt;
    return strtold_l(text.c_str(), nullptr, locale);
}

std::string localeTextToUtf8(const char* text)
{
    if (text == nullptr || *text == '\0')
        return {};
    const std::string_view codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "utf8" || codeset == "ANSI_X3.4-1968")
        return text;

    iconv_t converter = iconv_open("UTF-8", codeset.data());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string input(text);
    std::string output(input.size() * 4 + 4, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1))
        return {};
    output.resize(output.size() - outLeft);
    return output;
}

RegionalFormats userRegionalFormats()
{
    RegionalFormats formats;
    const lconv* conventions = std::localeconv();
    if (conventions == nullptr)
        return formats;
    formats.decimalSeparator = localeTextToUtf8(conventions->decimal_point);
    formats.thousandsSeparator = localeTextToUtf8(conventions->thousands_sep);
    formats.currencySymbol = localeTextToUtf8(conventions->currency_symbol);
    // CHAR_MAX is the C library's "unknown"; the "C" locale says so for all three fields, which
    // reads as the symbol before the amount.
    const bool symbolAfter = conventions->p_cs_precedes == 0;
    const bool withSpace = conventions->p_sep_by_space == 1;
    formats.currencyFormat = (symbolAfter ? 1 : 0) + (withSpace ? 2 : 0);
    if (conventions->frac_digits != CHAR_MAX)
        formats.currencyDecimals = conventions->frac_digits;
    return formats;
}

bool announcesRegionalChange(const void*)
{
    return false;
}

std::string messagesLocaleName()
{
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
    return name ? name : "";
}

} // namespace platform
