// The price field takes whatever the user types or pastes. Whatever it reads must survive
// being written with 15 digits and read again, or a report line would not mean the price.

#include "FuzzSupport.h"
#include "count/Numbers.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

const count::Separators kC{".", ","};
const count::Separators kRu{",", "\xE2\x80\xAF"};

// The significant digits (no trailing zeros) and the power of ten of the first one.
struct Decimal
{
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool operator==(const Decimal&) const = default;
    std::string text() const
    {
        return (negative ? "-0." : "0.") + digits + "e" + std::to_string(exponent);
    }
};

// Reads the plain or "E" form formatFloat writes with "." as the separator.
std::optional<Decimal> decimalOfFormatted(std::string_view text)
{
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    }
    std::string all;
    int pointAt = -1;
    for (; i < text.size() && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            if (pointAt >= 0)
                return std::nullopt;
            pointAt = static_cast<int>(all.size());
        } else if (text[i] >= '0' && text[i] <= '9') {
            all += text[i];
        } else {
            return std::nullopt;
        }
    }
    if (pointAt < 0)
        pointAt = static_cast<int>(all.size());
    int power = 0;
    if (i < text.size()) {
        const std::string_view exponent = text.substr(i + 1);
        const char* end = exponent.data() + exponent.size();
        const auto [stop, error] = std::from_chars(exponent.data(), end, power);
        if (exponent.empty() || error != std::errc{} || stop != end)
            return std::nullopt;
    }
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos)
        return Decimal{};
    d.exponent = pointAt - static_cast<int>(first) - 1 + power;
    d.digits = all.substr(first);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

// The digits of a "%.14Le" image: the value rounded to 15 digits by the C library.
Decimal decimalOfPrintf(long double value)
{
    char image[64];
    std::snprintf(image, sizeof image, "%.14Le", value);
    Decimal d;
    const char* p = image;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; *p != '\0' && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            d.digits += *p;
    d.exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    if (d.digits.empty())
        d = Decimal{};
    return d;
}

void checkRoundTrip(long double v, std::string_view input)
{
    FUZZ_CHECK(std::isfinite(v), "a parsed price is not finite for " + fuzz::shown(input));
    const std::string text = count::formatFloat(v, ".");
    const std::optional<long double> back =
        count::parseNormalizedPrice(count::normalizePrice(text, kC), ".");
    FUZZ_CHECK(back.has_value(), "formatted " + fuzz::shown(text) + " does not read back; input " +
                                     fuzz::shown(input));
    FUZZ_CHECK(std::isfinite(*back), "formatted " + fuzz::shown(text) + " reads back infinite");
    const std::string again = count::formatFloat(*back, ".");
    FUZZ_CHECK(again == text, "formatted " + fuzz::shown(text) + " reads back and formats as " +
                                  fuzz::shown(again) + "; input " + fuzz::shown(input));

    // What was read back must be the nearest value to those 15 digits, which the C library's
    // own 15-digit image of it shows; a misplaced exponent or a lost digit shows up here.
    // Subnormal values are left out: too few bits remain there to hold 15 digits, so the
    // nearest one can lie a whole 15-digit step away.
    const std::optional<Decimal> written = decimalOfFormatted(text);
    FUZZ_CHECK(written.has_value(), "formatFloat wrote " + fuzz::shown(text));
    FUZZ_CHECK(written->digits.size() <= 15, "more than 15 digits in " + fuzz::shown(text));
    if (*back == 0 || std::fabs(*back) >= LDBL_MIN) {
        const Decimal printed = decimalOfPrintf(*back);
        const bool zero = written->digits.empty() && printed.digits.empty();
        FUZZ_CHECK(zero || printed == *written, "formatted " + fuzz::shown(text) +
                                                    " reads back as " + printed.text() +
                                                    "; input " + fuzz::shown(input));
    }

    // The same value written with the regional separator must read back identically there.
    const std::string regional = count::formatFloat(v, ",");
    std::string expectedRegional = text;
    for (char& c : expectedRegional)
        if (c == '.')
            c = ',';
    FUZZ_CHECK(regional == expectedRegional, "with \",\" formatFloat wrote " +
                                                 fuzz::shown(regional) + " against " +
                                                 fuzz::shown(text));
    const long double regionalBack = count::readPrice(regional, kRu);
    FUZZ_CHECK(regionalBack == *back || (std::isnan(regionalBack) && std::isnan(*back)),
               fuzz::shown(regional) + " reads differently with the ru_RU separators");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const count::Separators* separators : {&kC, &kRu}) {
        const long double price = count::readPrice(input, *separators);
        FUZZ_CHECK(!std::isnan(price), "readPrice gave NaN for " + fuzz::shown(input));
        FUZZ_CHECK(std::isfinite(price), "readPrice gave an infinity for " + fuzz::shown(input));
        const std::optional<long double> v = count::parseNormalizedPrice(
            count::normalizePrice(input, *separators), separators->decimal);
        if (v)
            checkRoundTrip(*v, input);
    }
    return 0;
}
