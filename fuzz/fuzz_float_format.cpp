// Prices and totals are shown in the general format with 15 significant digits, rounded in two
// steps: to 18 digits, ties to even, then to 15, half up. Every 10 bytes of input are one x87
// extended value; the text written for it is checked against digits worked out here from the
// value's exact decimal expansion, so a wrong rounding step, a lost carry or a misplaced
// exponent all show.

#include "FuzzSupport.h"
#include "count/Numbers.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Only encodings the processor produces: no infinities or NaNs, and none of the unnormals or
// pseudo-denormals the x87 format can hold but arithmetic never yields.
std::optional<long double> canonicalValue(const std::uint8_t* bytes)
{
    const unsigned exponent = (bytes[8] | (bytes[9] << 8)) & 0x7FFFu;
    const bool integerBit = (bytes[7] & 0x80) != 0;
    if (exponent == 0x7FFF || (exponent != 0) != integerBit)
        return std::nullopt;
    long double value = 0;
    static_assert(sizeof value >= 10);
    std::memcpy(&value, bytes, 10);
    return value;
}

// Mantissa digits and the exponent of a "%.*Le" image.
void readImage(const char* image, std::string& digits, int& exponent)
{
    digits.clear();
    const char* p = image;
    for (; *p != '\0' && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    exponent = *p == 'e' ? std::atoi(p + 1) : 0;
}

// Adds one in the last place; true when the digits overflowed into a new leading 1.
bool increment(std::string& digits)
{
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    return true;
}

struct Rounded
{
    std::string digits; // significant digits, no trailing zeros; empty for zero
    int exponent = 0;   // power of ten of the first digit
};

Rounded expectedDigits(long double magnitude)
{
    // 41 correctly rounded digits decide the 18-digit rounding unless they end in an apparent
    // tie, which only the exact expansion settles. Every long double's expansion ends within
    // 11 600 digits.
    char image[64];
    std::snprintf(image, sizeof image, "%.40Le", magnitude);
    std::string digits;
    int exponent = 0;
    readImage(image, digits, exponent);
    if (digits.compare(18, std::string::npos, "5" + std::string(22, '0')) == 0) {
        static char exact[11700];
        std::snprintf(exact, sizeof exact, "%.11600Le", magnitude);
        readImage(exact, digits, exponent);
    }

    std::string r = digits.substr(0, 18);
    const std::string tail = digits.substr(18);
    bool up = tail[0] > '5';
    if (tail[0] == '5') {
        const bool beyondHalf = tail.find_first_not_of('0', 1) != std::string::npos;
        up = beyondHalf || (r[17] - '0') % 2 == 1;
    }
    if (up && increment(r))
        ++exponent;

    const bool up15 = r[15] >= '5';
    r.resize(15);
    if (up15 && increment(r))
        ++exponent;
    r.erase(r.find_last_not_of('0') + 1);
    return {r, exponent};
}

std::string scientific(bool negative, const Rounded& d)
{
    std::string s = negative ? "-" : "";
    s += d.digits[0];
    if (d.digits.size() > 1)
        s += "." + d.digits.substr(1);
    return s + "E" + std::to_string(d.exponent);
}

std::string fixed(bool negative, const Rounded& d)
{
    std::string s = negative ? "-" : "";
    const int k = static_cast<int>(d.digits.size());
    const int whole = d.exponent + 1; // digits before the point
    if (whole <= 0)
        return s + "0." + std::string(static_cast<std::size_t>(-whole), '0') + d.digits;
    if (k <= whole)
        return s + d.digits + std::string(static_cast<std::size_t>(whole - k), '0');
    return s + d.digits.substr(0, static_cast<std::size_t>(whole)) + "." +
           d.digits.substr(static_cast<std::size_t>(whole));
}

std::string describe(long double x)
{
    char image[64];
    std::snprintf(image, sizeof image, "%.21Le", x);
    return image;
}

std::string replacedPoint(std::string text, std::string_view separator)
{
    const std::size_t point = text.find('.');
    if (point != std::string::npos)
        text.replace(point, 1, separator);
    return text;
}

void check(long double x)
{
    const std::string text = count::formatFloat(x, ".");
    if (x == 0) {
        // Zero, negative zero included, is written "0".
        FUZZ_CHECK(text == "0", "zero written as " + fuzz::shown(text));
        return;
    }

    const bool negative = std::signbit(x);
    const Rounded d = expectedDigits(std::fabs(x));
    // Scientific once more than 15 digits stand before the point, or below 0.0001 (so 0.00001
    // is 1E-5); fixed otherwise.
    const bool scientificForm = d.exponent >= 15 || d.exponent < -4;
    const std::string expected = scientificForm ? scientific(negative, d) : fixed(negative, d);
    FUZZ_CHECK(text == expected, "formatFloat(" + describe(x) + ") = " + fuzz::shown(text) +
                                     ", expected " + fuzz::shown(expected));

    // Reading the text back and writing it again must give the same text.
    const std::optional<long double> back = count::parseNormalizedPrice(text, ".");
    FUZZ_CHECK(back.has_value() && std::isfinite(*back), fuzz::shown(text) + " does not read back");
    const std::string again = count::formatFloat(*back, ".");
    FUZZ_CHECK(again == text,
               fuzz::shown(text) + " reads back and formats as " + fuzz::shown(again));

    // The separator is written whole, whatever its length.
    for (const std::string_view separator : {",", "\xD9\xAB"}) {
        const std::string regional = count::formatFloat(x, separator);
        FUZZ_CHECK(regional == replacedPoint(text, separator),
                   "with " + fuzz::shown(separator) + " formatFloat wrote " +
                       fuzz::shown(regional) + " against " + fuzz::shown(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = 0; size - at >= 10; at += 10)
        if (const std::optional<long double> x = canonicalValue(data + at))
            check(*x);
    return 0;
}
