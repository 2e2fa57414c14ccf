#include "ui/RegionalSettings.h"

#include "platform/Locale.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <string>
#include <string_view>

namespace ui {

namespace {

// localeconv() answers in the locale's own encoding; the rest of the program speaks UTF-8.
// An empty result means "not available", so a failed conversion is reported the same way.
std::string toUtf8(const char* text)
{
    return platform::localeTextToUtf8(text);
}

// Inserts the separator between groups of three digits of a run of plain digits.
std::string groupDigits(std::string_view digits, std::string_view separator)
{
    std::string result;
    result.reserve(digits.size() + digits.size() / 3 * separator.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += separator;
        result += digits[i];
    }
    return result;
}

} // namespace

RegionalSettings RegionalSettings::fromCLocale()
{
    RegionalSettings settings;
    settings.separators = count::separatorsOfCLocale();
    const lconv* conventions = std::localeconv();
    if (conventions == nullptr)
        return settings;
    settings.currencySymbol = QString::fromStdString(toUtf8(conventions->currency_symbol));

    // CHAR_MAX is the C library's "unknown"; the "C" locale says so for all three fields.
    const bool symbolAfter = conventions->p_cs_precedes == 0;
    const bool withSpace = conventions->p_sep_by_space == 1;
    if (symbolAfter)
        settings.currencyFormat = withSpace ? SymbolAfterWithSpace : SymbolAfter;
    else
        settings.currencyFormat = withSpace ? SymbolBeforeWithSpace : SymbolBefore;
    if (conventions->frac_digits != CHAR_MAX)
        settings.currencyDecimals = conventions->frac_digits;
    return settings;
}

QString formatCurrency(long double value, const RegionalSettings& settings)
{
    const int decimals = std::clamp(settings.currencyDecimals, 0, 18);

    // to_chars ignores LC_NUMERIC, which Qt has set from the environment. The largest long
    // double has 4933 integer digits.
    std::array<char, 5000> buffer;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            std::fabs(value), std::chars_format::fixed, decimals);
    if (error != std::errc())
        return QString();
    const std::string_view plain(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    const std::size_t point = plain.find('.');
    std::string number = groupDigits(plain.substr(0, point), settings.separators.thousands);
    if (point != std::string_view::npos) {
        number += settings.separators.decimal;
        number += plain.substr(point + 1);
    }

    const QString amount = QString::fromStdString(number);
    const QString& symbol = settings.currencySymbol;
    QString result;
    switch (settings.currencyFormat) {
    case RegionalSettings::SymbolBefore:
        result = symbol + amount;
        break;
    case RegionalSettings::SymbolAfter:
        result = amount + symbol;
        break;
    case RegionalSettings::SymbolBeforeWithSpace:
        result = symbol + QLatin1Char(' ') + amount;
        break;
    case RegionalSettings::SymbolAfterWithSpace:
        result = amount + QLatin1Char(' ') + symbol;
        break;
    default:
        result = amount;
        break;
    }

    // No "-0,00 ₽" for a tiny negative amount that rounds away.
    const bool showsNonZero = plain.find_first_of("123456789") != std::string_view::npos;
    if (std::signbit(value) && showsNonZero)
        result.prepend(QLatin1Char('-'));
    return result;
}

} // namespace ui
