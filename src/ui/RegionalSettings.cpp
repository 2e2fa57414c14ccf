/*
 * Takes the region's number and money conventions from the platform layer and writes amounts by
 * them. fromSystem lays the platform's answers over the struct's defaults; formatCurrency turns
 * the magnitude into plain digits, then adds grouping, symbol and sign in that order. Nothing is
 * kept between calls, so a changed region takes effect only through freshly read settings.
 */
#include "ui/RegionalSettings.h"

#include "platform/Locale.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace ui {

namespace {

// Inserts the separator between groups of three digits of a run of plain digits.
std::string groupDigits(std::string_view digits, std::string_view separator)
{
    std::string result;
    result.reserve(digits.size() + digits.size() / 3 * separator.size());
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes where the digits left are a multiple of three: "1234567" gets one
        // before 2 and one before 5. The test of i keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += separator;
        result += digits[i];
    }
    return result;
}

} // namespace

RegionalSettings RegionalSettings::fromSystem()
{
    const platform::RegionalFormats formats = platform::userRegionalFormats();
    RegionalSettings settings;
    if (!formats.decimalSeparator.empty())
        settings.separators.decimal = formats.decimalSeparator;
    if (!formats.thousandsSeparator.empty())
        settings.separators.thousands = formats.thousandsSeparator;
    settings.currencySymbol = QString::fromStdString(formats.currencySymbol);
    // A negative number keeps the default; zero is a real answer, here the symbol first, below no
    // decimals.
    if (formats.currencyFormat >= 0)
        settings.currencyFormat = formats.currencyFormat;
    if (formats.currencyDecimals >= 0)
        settings.currencyDecimals = formats.currencyDecimals;
    return settings;
}

QString formatCurrency(long double value, const RegionalSettings& settings)
{
    // At 18 decimals the longest text is 4933 + 1 + 18 = 4952 characters, which fits the buffer.
    const int decimals = std::clamp(settings.currencyDecimals, 0, 18);

    // to_chars ignores LC_NUMERIC, which Qt has set from the environment. The largest long
    // double has 4933 integer digits.
    std::array<char, 5000> buffer;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            std::fabs(value), std::chars_format::fixed, decimals);
    if (error != std::errc())
        return QString();
    const std::string_view plain(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    // With zero decimals there is no point, and substr then takes the whole text.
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
    // The sign goes before the symbol too: -1.5 gives "-$1.50" with SymbolBefore.
    if (std::signbit(value) && showsNonZero)
        result.prepend(QLatin1Char('-'));
    return result;
}

} // namespace ui
