/*
 * Checks how RegionalSettings is filled from the system and how ui::formatCurrency writes an
 * amount with it. The first half switches the process's C locale for the length of one test, reads
 * the settings and compares them field by field with a table. The second half needs no locale:
 * small builders make the settings by hand, and a table pairs amounts with the exact text
 * expected. Both tables print a short label for a failing case, so a failure points at its row.
 */
#include "ui/RegionalSettings.h"

#include <clocale>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using ui::RegionalSettings;

// Puts the process locale back however a test leaves it.
class CLocaleScope
{
public:
    // The name has to be copied into a std::string, since the text setlocale returns may be
    // overwritten by a later call, such as the one in the body.
    explicit CLocaleScope(const char* name) : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        // An unknown name gives null and leaves the locale as it was, so the destructor then
        // merely sets the same one again.
        m_applied = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocaleScope() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool applied() const { return m_applied; }

private:
    std::string m_saved;
    bool m_applied = false;
};

struct LocaleCase
{
    const char* locale;
    const char* decimal;
    const char* thousands;
    const char* symbol; // UTF-8
    int format;
    int decimals;
};

// GoogleTest finds this overload through the argument's namespace; without it a failing case would
// be shown as raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.locale;
}

class RegionalSettingsFromCLocale : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P(RegionalSettingsFromCLocale, ReadsTheLocaleInUtf8WithFallbacksWhereItIsSilent)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives the user's own settings, whatever the C library's locale";
#endif
    const LocaleCase& c = GetParam();
    // Has to stay alive past fromSystem, which is to read the locale this object has put in force.
    CLocaleScope locale(c.locale);
    if (!locale.applied())
        GTEST_SKIP() << c.locale << " is not available (LOCPATH may point to one)";

    const RegionalSettings settings = RegionalSettings::fromSystem();

    EXPECT_EQ(settings.separators.decimal, c.decimal);
    EXPECT_EQ(settings.separators.thousands, c.thousands);
    EXPECT_EQ(settings.currencySymbol, QString::fromUtf8(c.symbol));
    EXPECT_EQ(settings.currencyFormat, c.format);
    EXPECT_EQ(settings.currencyDecimals, c.decimals);
}

// The last one is in an 8-bit encoding, where the euro sign is the single byte A4.
INSTANTIATE_TEST_SUITE_P(
    Locales, RegionalSettingsFromCLocale,
    ::testing::Values(LocaleCase{"C", ".", ",", "", RegionalSettings::SymbolBefore, 2},
                      LocaleCase{"C.UTF-8", ".", ",", "", RegionalSettings::SymbolBefore, 2},
                      LocaleCase{"ru_RU.UTF-8", ",", "\u202F", "₽",
                                 RegionalSettings::SymbolAfterWithSpace, 2},
                      LocaleCase{"de_DE.ISO-8859-15@euro", ",", ".", "€",
                                 RegionalSettings::SymbolAfterWithSpace, 2}));

RegionalSettings russianLike(int format, int decimals = 2)
{
    RegionalSettings settings;
    settings.separators = {",", "\u202F"};
    settings.currencySymbol = QString::fromUtf8("₽");
    settings.currencyFormat = format;
    settings.currencyDecimals = decimals;
    return settings;
}

// Leaves the separators at their defaults, which the expected texts below take to be a comma
// between groups and a point before the decimals.
RegionalSettings dollarLike(int format, int decimals = 2)
{
    RegionalSettings settings;
    settings.currencySymbol = QStringLiteral("$");
    settings.currencyFormat = format;
    settings.currencyDecimals = decimals;
    return settings;
}

struct CurrencyCase
{
    const char* name;
    long double value;
    RegionalSettings settings;
    const char* expected; // UTF-8
};

void PrintTo(const CurrencyCase& c, std::ostream* os)
{
    *os << c.name;
}

class FormatCurrency : public ::testing::TestWithParam<CurrencyCase>
{
};

TEST_P(FormatCurrency, WritesTheAmountInTheRegionsCurrencyForm)
{
    const CurrencyCase& c = GetParam();
    EXPECT_EQ(ui::formatCurrency(c.value, c.settings), QString::fromUtf8(c.expected));
}

// Formats 0 to 3 put the symbol before, after, before with a space and after with a space; 7 and
// -1 drop it. Grouping has to follow rounding: 999999.996 becomes 1000000.00 first and so gains a
// third group. The sign depends on the rounded value too, so -0.001 loses its minus.
const CurrencyCase currencyCases[] = {
    {"SymbolBefore", 1234567.891L, dollarLike(0), "$1,234,567.89"},
    {"SymbolAfter", 1.5L, dollarLike(1), "1.50$"},
    {"SymbolBeforeWithSpace", 1.5L, dollarLike(2), "$ 1.50"},
    {"SymbolAfterWithSpace", 1.5L, dollarLike(3), "1.50 $"},
    {"UnknownFormatHasNoSymbol", 1.5L, dollarLike(7), "1.50"},
    {"NegativeFormatHasNoSymbol", 1.5L, dollarLike(-1), "1.50"},
    {"MinusGoesBeforeTheSymbol", -5.0L, dollarLike(0), "-$5.00"},
    {"MinusGoesBeforeTheAmountWhenTheSymbolFollows", -1234.5L, russianLike(3),
     "-1\u202F234,50 ₽"},
    {"MultiByteSeparators", 1234.5L, russianLike(3), "1\u202F234,50 ₽"},
    {"Zero", 0.0L, russianLike(3), "0,00 ₽"},
    {"NoGroupingBelowAThousand", 999.0L, russianLike(3), "999,00 ₽"},
    {"GroupsEveryThreeDigits", 1234567890.0L, russianLike(1), "1\u202F234\u202F567\u202F890,00₽"},
    {"ZeroDecimalsHaveNoSeparator", 1234.4L, russianLike(3, 0), "1\u202F234 ₽"},
    {"RoundsToTheDecimals", 2.999L, dollarLike(0), "$3.00"},
    {"RoundingCarriesIntoANewGroup", 999999.996L, dollarLike(0), "$1,000,000.00"},
    {"TinyNegativeRoundsToUnsignedZero", -0.001L, dollarLike(0), "$0.00"},
    {"MoreDecimalsThanTwo", 0.125L, dollarLike(0, 3), "$0.125"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormatCurrency, ::testing::ValuesIn(currencyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
