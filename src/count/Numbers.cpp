/*
 * Turns typed prices and block sizes into numbers, and numbers back into text. A price is read in
 * two steps: the text is first rewritten to the region's decimal separator, then checked against a
 * small grammar and rebuilt in a plain form for the C-locale reader. Both steps must be given the
 * same decimal string, or the second stops at a separator it does not know. Unreadable input ends
 * as 0 for prices and block sizes alike, so callers cannot tell it from a typed zero. The
 * functions share no state.
 */
#include "count/Numbers.h"

#include "platform/Locale.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace count {

namespace {

// Compares against ASCII only, so the locale has no say and a negative char is harmless, which
// std::isdigit does not promise.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything that is not a hex digit, so callers must test the sign before using the
// value.
int hexDigitValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // An empty pattern matches everywhere without moving start forward, so the loop below would
    // never end.
    if (from.empty() || from == to)
        return;
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    // Searches on from behind each hit in the original text, so replacements are not scanned again
    // even when to contains from.
    for (std::size_t hit = text.find(from); hit != std::string::npos;
         hit = text.find(from, start)) {
        result.append(text, start, hit - start);
        result.append(to);
        start = hit + from.size();
    }
    result.append(text, start, std::string::npos);
    text = std::move(result);
}

std::size_t skipSpaces(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    return pos;
}

std::size_t skipDigits(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    return pos;
}

} // namespace

// Trims outer spaces, drops grouping and turns the other separators into the region's decimal.
// With "." for thousands and "," for decimal, "1.234,5" becomes "1234,5". The result is not yet
// known to be a number.
std::string normalizePrice(std::string_view text, const Separators& separators)
{
    const std::size_t first = text.find_first_not_of(' ');
    std::string result;
    if (first != std::string_view::npos)
        result = std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));

    const std::string& decimal = separators.decimal;
    const std::string& thousands = separators.thousands;
    // When both separators are the same string, removing it would also lose the decimal point, so
    // it is kept.
    if (thousands != decimal)
        replaceAll(result, thousands, "");
    // Users type either "." or "," whatever the region says; only the region's own grouping
    // character keeps its meaning.
    if (thousands != "." && thousands != ",") {
        std::string unified;
        unified.reserve(result.size());
        for (char c : result) {
            if (c == '.' || c == ',')
                unified += decimal;
            else
                unified += c;
        }
        result = std::move(unified);
    } else {
        // Only the one of "." and "," that does not group is converted: with "," for thousands,
        // "." becomes the decimal separator.
        replaceAll(result, thousands == "." ? "," : ".", decimal);
    }

    // An empty field and a lone minus sign count as zero, so a half-typed price still parses.
    if (result.empty())
        return "0";
    if (result == "-")
        return "-0";
    return result;
}

// Accepts spaces, a sign, digits, a separator with digits, an exponent and trailing spaces;
// anything left over gives nullopt. Digits may be missing on either side of the separator, and a
// lone separator reads as 0.
std::optional<long double> parseNormalizedPrice(std::string_view normalized,
                                                std::string_view decimal)
{
    const std::string_view text = normalized;
    std::size_t pos = skipSpaces(text, 0);

    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    const std::size_t intBegin = pos;
    pos = skipDigits(text, pos);
    const std::string_view intDigits = text.substr(intBegin, pos - intBegin);

    bool hasSeparator = false;
    std::string_view fracDigits;
    if (!decimal.empty() && text.substr(pos).starts_with(decimal)) {
        hasSeparator = true;
        pos += decimal.size();
        const std::size_t fracBegin = pos;
        pos = skipDigits(text, pos);
        fracDigits = text.substr(fracBegin, pos - fracBegin);
    }
    if (intDigits.empty() && fracDigits.empty() && !hasSeparator)
        return std::nullopt;

    bool negativeExponent = false;
    int exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        // Bounds the exponent at 4999, so absurd exponents cannot overflow the counter.
        while (pos < text.size() && isDigit(text[pos]) && exponent < 500) {
            exponent = exponent * 10 + (text[pos] - '0');
            ++pos;
        }
        // A digit still waiting here means the exponent is 5000 or more: "5000" stops the loop at
        // 500 with one digit left. Such text is refused, even with a negative exponent.
        if (pos < text.size() && isDigit(text[pos]))
            return std::nullopt;
    }

    pos = skipSpaces(text, pos);
    if (pos != text.size())
        return std::nullopt;

    // strtold does the correct rounding; it only ever sees text this grammar has vetted, so
    // its own extras (hex, "inf", "nan") never get through.
    std::string plain;
    plain.reserve(intDigits.size() + fracDigits.size() + 10);
    if (negative)
        plain += '-';
    // The rebuilt text has a digit in front and "." as its point, whatever decimal was: ",5e-3"
    // becomes "0.5e-3".
    plain += intDigits.empty() ? std::string_view("0") : intDigits;
    plain += '.';
    plain += fracDigits;
    plain += 'e';
    if (negativeExponent)
        plain += '-';
    plain += std::to_string(exponent);

    // In the C locale's form whatever the process's locale is (Qt sets it from the environment).
    const std::optional<long double> value = platform::readCLocaleLongDouble(plain);
    // A number too large for long double is refused like bad syntax, so no infinity leaves this
    // function.
    if (!value || std::isinf(*value))
        return std::nullopt;
    return value;
}

long double readPrice(std::string_view text, const Separators& separators)
{
    return parseNormalizedPrice(normalizePrice(text, separators), separators.decimal)
        .value_or(0.0L);
}

// Reads hex after "0x", "$" or "x", otherwise signed decimal. Leading spaces are skipped, but any
// other stray character, even a trailing space, gives 0, as do missing digits and overflow.
std::int32_t readBlockSize(std::string_view text)
{
    std::size_t pos = skipSpaces(text, 0);
    const std::string_view rest = text.substr(pos);

    std::size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        prefix = 2;
    else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        prefix = 1;

    if (prefix > 0) {
        pos += prefix;
        std::uint64_t value = 0;
        const std::size_t begin = pos;
        for (; pos < text.size(); ++pos) {
            const int digit = hexDigitValue(text[pos]);
            if (digit < 0)
                return 0;
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Checked after each digit, so the 64-bit value can never wrap, however long the text
            // is.
            if (value > 0xFFFFFFFFu)
                return 0;
        }
        if (pos == begin)
            return 0;
        // Hex covers all 32 bits and keeps the bit pattern, so "0xFFFFFFFF" gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // The negative side reaches one further, so "-2147483648" is accepted while "2147483648" gives
    // 0.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    const std::size_t begin = pos;
    for (; pos < text.size(); ++pos) {
        if (!isDigit(text[pos]))
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
        if (value > limit)
            return 0;
    }
    if (pos == begin)
        return 0;
    // Negated in 64 bits because 2147483648 does not fit a 32-bit signed integer.
    const auto signedValue = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(negative ? -signedValue : signedValue);
}

std::string formatCount(std::int64_t value)
{
    return std::to_string(value);
}

// Infinity and NaN are written "INF", "-INF" and "NAN"; only an overflowing price can make them.
std::string formatFloat(long double value, std::string_view decimal)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";

    // Round to 18 digits first and then to 15 from that image: a value just below a
    // fifteen-digit half rounds up, as a price worked out in decimal would.
    char image[64];
    std::snprintf(image, sizeof image, "%.17Le", std::fabs(value));

    // The point in the image follows LC_NUMERIC, so only the digits and the exponent are read.
    std::string digits;
    const char* p = image;
    for (; *p != '\0' && *p != 'e'; ++p) {
        if (isDigit(*p))
            digits += *p;
    }
    int exponent = 0;
    if (*p == 'e') {
        ++p;
        // std::from_chars takes a minus sign but not a plus, so the plus is stepped over here.
        if (*p == '+')
            ++p;
        std::from_chars(p, image + std::char_traits<char>::length(image), exponent);
    }
    // For 1234.5 the image's exponent 3 becomes 4, which is then the number of digits before the
    // decimal separator.
    exponent += 1; // the value is 0.d1 d2 ... x 10^exponent

    const bool roundUp = digits.size() > 15 && digits[15] >= '5';
    digits.resize(15, '0');
    if (roundUp) {
        // Carries through trailing nines. If all fifteen are nines they become zeros, a leading 1
        // is put in front, and the exponent grows to match.
        int i = 14;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
            digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++digits[static_cast<std::size_t>(i)];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    // Zero has already returned, so the first digit is not 0 and at least one digit survives.
    digits.erase(digits.find_last_not_of('0') + 1);

    std::string result;
    if (value < 0)
        result += '-';
    const auto k = static_cast<int>(digits.size());
    // Plain notation covers 0.0001 up to fifteen integer digits; beyond that, 1e15 is written
    // "1E15" and 0.00001 "1E-5".
    if (exponent > 15 || exponent < -3) {
        result += digits[0];
        if (k > 1) {
            result += decimal;
            result.append(digits, 1, std::string::npos);
        }
        result += 'E';
        result += std::to_string(exponent - 1);
    } else if (exponent > 0) {
        // No fraction is left, so zeros fill up to the units place: digits "12" with exponent 4
        // give "1200".
        if (k <= exponent) {
            result += digits;
            result.append(static_cast<std::size_t>(exponent - k), '0');
        } else {
            result.append(digits, 0, static_cast<std::size_t>(exponent));
            result += decimal;
            result.append(digits, static_cast<std::size_t>(exponent), std::string::npos);
        }
    } else {
        result += '0';
        result += decimal;
        // An exponent of -1 puts one zero behind the separator, so 0.05 is written with digits "5"
        // after "0.0".
        result.append(static_cast<std::size_t>(-exponent), '0');
        result += digits;
    }
    return result;
}

} // namespace count
