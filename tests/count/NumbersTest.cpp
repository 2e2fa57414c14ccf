/*
 * Checks how numbers are read from text and written back: prices, block sizes, counts and extended
 * floating-point values. Most tests walk a table of rows and put the input in the failure message,
 * so one failing row neither stops nor hides the others. Prices are tested in stages:
 * normalizePrice unifies regional text, parseNormalizedPrice turns such text into a value or
 * nothing, and readPrice is held to the result of the whole way. Floating-point results are
 * compared exactly, not within a tolerance, so the last bit matters. One fixture changes the
 * locale of the process and must put it back for the tests after it.
 */
#include "count/Numbers.h"

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace {

// The extended type is x87's 80-bit format on x86-64 and IEEE quadruple precision on arm64 and
// s390x: the same largest value to fifteen digits, not the same smallest.
constexpr bool kX87 = LDBL_MANT_DIG == 64;
// The 21 and 36 significant digits are as many as the two formats need to name one value uniquely,
// so reading this text must give exactly LDBL_MAX.
constexpr const char* kLargestExtended =
    kX87 ? "1.18973149535723176502e4932" : "1.18973149535723176508575932662800702e4932";
constexpr const char* kLargestExtendedText = "1,18973149535723E4932";
constexpr const char* kSmallestExtendedText =
    kX87 ? "3,64519953188247E-4951" : "6,47517511943803E-4966";

using count::Separators;

// Separators are UTF-8 strings rather than single characters: this one takes three bytes and the
// next takes two, so code that replaces or skips one byte would break them.
const char* const narrowNbsp = "\xE2\x80\xAF"; // U+202F, ru_RU digit grouping
const char* const arabicDecimal = "\xD9\xAB";  // U+066B
// The decimal separator comes first and the thousands separator second.
const Separators cSetting{".", ","};
const Separators ruSetting{",", narrowNbsp};

struct NormalizeRow
{
    std::string text;
    Separators separators;
    std::string expected;
};

TEST(NormalizePrice, TrimsSpacesDropsGroupingAndUnifiesThePoint)
{
    const std::string nbsp = "\xC2\xA0";
    const std::string ar = arabicDecimal;
    // Grouping goes first, then both '.' and ',' become the decimal separator: with ruSetting the
    // narrow space is dropped and 234.5 turns into 234,5. If the two separators are equal nothing
    // is dropped, so 1.234,5 becomes 1,234,5. Text without digits gets a zero, and tabs are not
    // trimmed as spaces are.
    const NormalizeRow rows[] = {
        {"  12.5  ", cSetting, "12.5"},
        {"1,234.5", cSetting, "1234.5"},
        {"1.234,5", {",", "."}, "1234,5"},
        {std::string("1") + narrowNbsp + "234.5", ruSetting, "1234,5"},
        {"1" + nbsp + "234,5", {",", nbsp}, "1234,5"},
        {"1.2,3", {ar, narrowNbsp}, "1" + ar + "2" + ar + "3"},
        {"1.234,5", {",", ","}, "1,234,5"},
        {"", cSetting, "0"},
        {"   ", cSetting, "0"},
        {"-", cSetting, "-0"},
        {" - ", ruSetting, "-0"},
        {"\t1\t", cSetting, "\t1\t"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(count::normalizePrice(row.text, row.separators), row.expected)
            << "text \"" << row.text << "\" with decimal \"" << row.separators.decimal
            << "\" and thousands \"" << row.separators.thousands << "\"";
    }
}

struct ParseRow
{
    std::string text;
    std::string decimal;
    // Empty means that the text must be refused, which is different from reading as zero.
    std::optional<long double> expected;
};

TEST(ParseNormalizedPrice, ReadsTheGrammarToTheCorrectlyRoundedExtendedValue)
{
    // An exponent sign or letter without digits counts as no exponent, so 1e- reads as 1, and a
    // lone point reads as 0. Leading zeros in an exponent do not use up its range. 1e-4999 is too
    // small for the type and gives 0 instead of a refusal. Since -0 equals 0 in the comparison,
    // the sign of a zero is not checked.
    const ParseRow rows[] = {
        {"0", ".", 0.0L},
        {"12.5", ".", 12.5L},
        {"0.1", ".", 0.1L},
        {"  +3.25  ", ".", 3.25L},
        {"-.5", ".", -0.5L},
        {"5.", ".", 5.0L},
        {".", ".", 0.0L},
        {"-0", ".", 0.0L},
        {"1,5", ",", 1.5L},
        {std::string("1") + arabicDecimal + "5", arabicDecimal, 1.5L},
        {"2.5e+2", ".", 250.0L},
        {"1E-3", ".", 0.001L},
        {"1e", ".", 1.0L},
        {"1e-", ".", 1.0L},
        {"1e+", ".", 1.0L},
        {".e5", ".", 0.0L},
        {"1e0000000003", ".", 1000.0L},
        {"123456789012345678901234567890e-29", ".", 1.23456789012345678901234567890L},
        {"0.000000000000000000000000000000000000000001e4940", ".", 1e4898L},
        {"1e4932", ".", 1e4932L},
        {"1e-4940", ".", 1e-4940L},
        {"1e-4999", ".", 0.0L},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(count::parseNormalizedPrice(row.text, row.decimal), row.expected)
            << "text \"" << row.text << "\" with decimal \"" << row.decimal << "\"";
    }
}

TEST(ParseNormalizedPrice, StopsTakingExponentDigitsOnceTheExponentReaches500)
{
    // In 1e4999 the exponent is 499 after three digits, so the fourth is still taken and the value
    // then overflows. In 1e5000 it is already 500, the last 0 is left over, and the text is
    // refused. That is why 1e-5000 gives nothing while 1e-4999 gives 0.
    const ParseRow rows[] = {
        {"1e499", ".", 1e499L},
        {"1e500", ".", 1e500L},
        {"1e-500", ".", 1e-500L},
        {"1e4999", ".", std::nullopt},
        {"1e5000", ".", std::nullopt},
        {"1e-5000", ".", std::nullopt},
        {"0.0001e5000", ".", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(count::parseNormalizedPrice(row.text, row.decimal), row.expected)
            << "\"" << row.text << "\": a digit left after the exponent reaches 500 rejects it";
    }
}

TEST(ParseNormalizedPrice, RejectsValuesBeyondTheExtendedRange)
{
    // 99999e4928 has an exponent within range and overflows only together with its mantissa, as it
    // equals 9.9999e4932.
    const char* const texts[] = {"1.2e4932", "-1.2e4932", "1e4999", "99999e4928"};
    for (const char* text : texts) {
        EXPECT_EQ(count::parseNormalizedPrice(text, "."), std::nullopt)
            << "\"" << text << "\" overflows the extended type and must not read";
    }
    EXPECT_EQ(count::parseNormalizedPrice(kLargestExtended, "."), LDBL_MAX)
        << "the largest finite value still reads";
}

TEST(ParseNormalizedPrice, CombinesALongMantissaWithItsExponent)
{
    // The mantissa alone is 1e5000, beyond the type, yet with e-4990 the value is 1e10. The second
    // text is 1e-5001 times 1e4999, or 0.01. Evaluating the mantissa first would give infinity or
    // zero.
    const std::string manyZeros = "1" + std::string(5000, '0');
    EXPECT_EQ(count::parseNormalizedPrice(manyZeros + "e-4990", "."), 1e10L);
    EXPECT_EQ(count::parseNormalizedPrice("0." + std::string(5000, '0') + "1e4999", "."), 1e-2L);
}

TEST(ParseNormalizedPrice, RejectsTextOutsideTheGrammar)
{
    // Hexadecimal, inf and nan are forms that the C library's strtold accepts, so these rows rule
    // out handing the text to it unchecked. Spaces are allowed around the number but not inside
    // it, and e5 has neither a digit nor a point before its exponent.
    const ParseRow rows[] = {
        {"abc", ".", std::nullopt},   {"1..2", ".", std::nullopt},     {"--1", ".", std::nullopt},
        {"1 2", ".", std::nullopt},   {"- 1", ".", std::nullopt},      {"0x10", ".", std::nullopt},
        {"0x1p3", ".", std::nullopt}, {"inf", ".", std::nullopt},      {"-inf", ".", std::nullopt},
        {"nan", ".", std::nullopt},   {"infinity", ".", std::nullopt}, {"", ".", std::nullopt},
        {"+", ".", std::nullopt},     {"-", ".", std::nullopt},        {"e5", ".", std::nullopt},
        {"1e5x", ".", std::nullopt},  {"1.5 x", ".", std::nullopt},    {"1e 5", ".", std::nullopt},
        {"1.5", ",", std::nullopt},   {"1,5", ".", std::nullopt},      {"\t1", ".", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(count::parseNormalizedPrice(row.text, row.decimal), row.expected)
            << "\"" << row.text << "\" with decimal \"" << row.decimal << "\" must not read";
    }
}

struct PriceRow
{
    std::string text;
    Separators separators;
    long double expected;
};

TEST(ReadPrice, ReadsRegionalTextAndFallsBackToZero)
{
    // A point is read as the decimal separator even where the setting has a comma. Refused text,
    // overflow and a true zero all come back as 0, so a caller cannot tell them apart from the
    // result.
    const PriceRow rows[] = {
        {std::string("1") + narrowNbsp + "234,5", ruSetting, 1234.5L},
        {"1.5", ruSetting, 1.5L},
        {"1,234.5", cSetting, 1234.5L},
        {"1.234,5", {",", "."}, 1234.5L},
        {" 0.1 ", cSetting, 0.1L},
        {"-", cSetting, 0.0L},
        {"", ruSetting, 0.0L},
        {"abc", cSetting, 0.0L},
        {"1e5000", cSetting, 0.0L},
        {"1.2e4932", cSetting, 0.0L},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(count::readPrice(row.text, row.separators), row.expected)
            << "text \"" << row.text << "\" with decimal \"" << row.separators.decimal
            << "\" and thousands \"" << row.separators.thousands << "\"";
    }
}

// Switches the process to a locale whose decimal point is a comma, as a Qt application in
// ru_RU would be, and back again.
class CommaProcessLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // setlocale returns a pointer to storage that later calls may overwrite, so the name is
        // copied. It has to be saved before anything else, as TearDown restores from it even when
        // the test is skipped.
        saved_ = std::setlocale(LC_ALL, nullptr);
        // Systems spell the encoding differently, hence both forms. A locale is taken only if it
        // is installed and its decimal point really differs from '.'.
        for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.utf8",
                                 "de_DE.utf8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr &&
                std::strcmp(std::localeconv()->decimal_point, ".") != 0)
                return;
        }
        // A candidate may have been set and then turned down for its decimal point, so the old
        // locale is restored before skipping.
        std::setlocale(LC_ALL, saved_.c_str());
        GTEST_SKIP() << "no installed locale with a comma decimal point";
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

TEST_F(CommaProcessLocale, ReadingAndWritingIgnoreTheProcessLocale)
{
    // With a comma locale in force, strtold would stop at the point and read 1.5 as 1, and printf
    // would write 12,5. Either result would fail these checks.
    EXPECT_EQ(count::readPrice("1.5", cSetting), 1.5L);
    EXPECT_EQ(count::readPrice("2,25", ruSetting), 2.25L);
    EXPECT_EQ(count::formatFloat(12.5L, "."), "12.5");
    EXPECT_EQ(count::formatFloat(1.5e20L, "."), "1.5E20");
}

struct BlockSizeRow
{
    std::string text;
    std::int32_t expected;
};

TEST(ReadBlockSize, ReadsSignedDecimalAndWrappingHexadecimal)
{
    // Hexadecimal digits fill 32 bits and are then taken as signed, so $FFFFFFFF is -1 and
    // $80000000 the smallest value. Leading zeros do not count towards the limit: $00000000FF has
    // ten digits and is still 255.
    const BlockSizeRow rows[] = {
        {"512", 512},
        {"   512", 512},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"$10", 16},
        {"x1f", 31},
        {"X1F", 31},
        {"0x7fffffff", 2147483647},
        {"0XaB", 171},
        {"  $00000000FF", 255},
        {"$FFFFFFFF", -1},
        {"$80000000", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(count::readBlockSize(row.text), row.expected) << "text \"" << row.text << "\"";
    }
}

TEST(ReadBlockSize, GivesZeroForAnythingElse)
{
    // Decimal text does not wrap: 2147483648 gives 0, although the same value in hexadecimal is
    // accepted. $100000000 needs 33 bits and gives 0 as well. A sign cannot precede a hexadecimal
    // number, and spaces are allowed only in front.
    const char* const texts[] = {
        "",
        "   ",
        "+",
        "-",
        "$",
        "x",
        "0x",
        "-$10",
        "+0x10",
        "12 ",
        "1-2",
        "00x1",
        "$1G",
        "1.5",
        "\t5",
        "0x 1",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        "$100000000",
        "0x123456789",
    };
    for (const char* text : texts) {
        EXPECT_EQ(count::readBlockSize(text), 0) << "\"" << text << "\" is not a block size";
    }
}

TEST(FormatCount, WritesPlainDigitsWithoutGrouping)
{
    EXPECT_EQ(count::formatCount(0), "0");
    EXPECT_EQ(count::formatCount(1234567), "1234567");
    EXPECT_EQ(count::formatCount(-42), "-42");
    // The smallest value has no positive counterpart in 64 bits, so an implementation that negates
    // first and then writes the digits would overflow here.
    EXPECT_EQ(count::formatCount(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct FloatRow
{
    long double value;
    std::string expected;
};

TEST(FormatFloat, WritesFifteenSignificantDigitsInFixedOrScientificForm)
{
    // The form is chosen after rounding: 999999999999999.5 rounds up to sixteen digits and becomes
    // 1E15, while 1e14 has fifteen and stays fixed. On the small side 0.0001 is fixed and 0.00001
    // is not. A half goes away from zero, so 100000000000000.5 ends in 1. Negative zero loses its
    // sign.
    const FloatRow rows[] = {
        {0.0L, "0"},
        {-0.0L, "0"},
        {0.1L, "0,1"},
        {12.5L, "12,5"},
        {100.0L, "100"},
        {1.0L / 3, "0,333333333333333"},
        {2.0L / 3, "0,666666666666667"},
        {0.0001L, "0,0001"},
        {0.00001L, "1E-5"},
        {1.5e-7L, "1,5E-7"},
        {-1.5e-7L, "-1,5E-7"},
        {1e15L, "1E15"},
        {1.5e20L, "1,5E20"},
        {-2.5L, "-2,5"},
        {123456789012345678.0L, "1,23456789012346E17"},
        {1e16L, "1E16"},
        {1e14L, "100000000000000"},
        {999999999999999.0L, "999999999999999"},
        {999999999999999.5L, "1E15"},
        {100000000000000.5L, "100000000000001"},
        {0.001L, "0,001"},
        {0.000123456L, "0,000123456"},
        {5.0L / 1000, "0,005"},
        {(100.0L * 250) / 1000, "25"},
        {LDBL_TRUE_MIN, kSmallestExtendedText},
        {LDBL_MAX, kLargestExtendedText},
    };
    for (const auto& row : rows) {
        char exact[64];
        // This text goes only into the failure message, where 25 digits tell apart values that
        // look equal at fifteen.
        std::snprintf(exact, sizeof exact, "%.25Lg", row.value);
        EXPECT_EQ(count::formatFloat(row.value, ","), row.expected) << "value " << exact;
    }
}

TEST(FormatFloat, RoundsTheEighteenDigitImageRatherThanTheExactValue)
{
    // Exactly 1.00000000000000499979831...: eighteen digits give ...0500, which rounds up to
    // fifteen, while rounding the exact value straight to fifteen digits would round down.
    const long double value = 1.0000000000000049998L;
    char direct[64];
    // %.14Le prints one digit before the point and fourteen after, fifteen in all. This assertion
    // and the next check that the literal still separates the two ways of rounding on this
    // platform; otherwise the last expectation would prove nothing.
    std::snprintf(direct, sizeof direct, "%.14Le", value);
    ASSERT_STREQ(direct, "1.00000000000000e+00") << "the value no longer separates the roundings";
    char image[64];
    std::snprintf(image, sizeof image, "%.17Le", value);
    ASSERT_STREQ(image, "1.00000000000000500e+00") << "eighteen digits must end in 500";

    // Rounding in two steps gives ...0500 and then ...01, so this is the result even though the
    // value lies nearer to 1.
    EXPECT_EQ(count::formatFloat(value, ","), "1,00000000000001");
}

TEST(FormatFloat, InsertsAMultiByteSeparatorWhole)
{
    // Two bytes must go in where a comma would take one, and the digits after them must follow
    // intact, in fixed form as well as before an exponent.
    const std::string ar = arabicDecimal;
    EXPECT_EQ(count::formatFloat(12.5L, ar), "12" + ar + "5");
    EXPECT_EQ(count::formatFloat(0.001L, ar), "0" + ar + "001");
    EXPECT_EQ(count::formatFloat(-1.5e-7L, ar), "-1" + ar + "5E-7");
}

TEST(FormatFloat, WritesInfinityAndNanAsWords)
{
    // These values have no digits to round, so they must be recognised before the formatting of
    // digits begins; only infinity shows its sign here.
    EXPECT_EQ(count::formatFloat(std::numeric_limits<long double>::infinity(), "."), "INF");
    EXPECT_EQ(count::formatFloat(-std::numeric_limits<long double>::infinity(), "."), "-INF");
    EXPECT_EQ(count::formatFloat(std::numeric_limits<long double>::quiet_NaN(), "."), "NAN");
}

} // namespace
