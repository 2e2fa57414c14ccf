#include "ui/RegionalSettings.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace {

using ui::RegionalSettings;

// Puts the process locale back however a test leaves it.
class CLocaleScope
{
public:
    explicit CLocaleScope(const char* name)
        : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        m_applied = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocaleScope() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool applied() const { return m_applied; }

private:
    std::string m_saved;
    bool m_applied = false;
};

class RegionalSettingsFromCLocale : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RegionalSettingsFromCLocale, FallsBackToPointCommaAndTwoDecimalsWhereTheLocaleIsSilent)
{
    CLocaleScope locale(GetParam());
    ASSERT_TRUE(locale.applied()) << GetParam();

    const RegionalSettings settings = RegionalSettings::fromCLocale();

    EXPECT_EQ(settings.separators.decimal, ".");
    EXPECT_EQ(settings.separators.thousands, ",");
    EXPECT_EQ(settings.currencySymbol, QString());
    EXPECT_EQ(settings.currencyFormat, RegionalSettings::SymbolBefore);
    EXPECT_EQ(settings.currencyDecimals, 2);
}

INSTANTIATE_TEST_SUITE_P(PlainLocales, RegionalSettingsFromCLocale,
                         ::testing::Values("C", "C.UTF-8"));

RegionalSettings russianLike(int format, int decimals = 2)
{
    RegionalSettings settings;
    settings.separators = {",", "\u202F"};
    settings.currencySymbol = QString::fromUtf8("₽");
    settings.currencyFormat = format;
    settings.currencyDecimals = decimals;
    return settings;
}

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

class FormatCurrency : public ::testing::TestWithParam<CurrencyCase>
{
};

TEST_P(FormatCurrency, WritesTheAmountInTheRegionsCurrencyForm)
{
    const CurrencyCase& c = GetParam();
    EXPECT_EQ(ui::formatCurrency(c.value, c.settings), QString::fromUtf8(c.expected));
}

const CurrencyCase currencyCases[] = {
    {"SymbolBefore", 1234567.891L, dollarLike(0), "$1,234,567.89"},
    {"SymbolAfter", 1.5L, dollarLike(1), "1.50$"},
    {"SymbolBeforeWithSpace", 1.5L, dollarLike(2), "$ 1.50"},
    {"SymbolAfterWithSpace", 1.5L, dollarLike(3), "1.50 $"},
    {"UnknownFormatHasNoSymbol", 1.5L, dollarLike(7), "1.50"},
    {"NegativeFormatHasNoSymbol", 1.5L, dollarLike(-1), "1.50"},
    {"MinusGoesBeforeTheSymbol", -5.0L, dollarLike(0), "-$5.00"},
    {"MinusGoesBeforeTheAmountWhenTheSymbolFollows", -1234.5L, russianLike(3), "-1\u202F234,50 ₽"},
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
