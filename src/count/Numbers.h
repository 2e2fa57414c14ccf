#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace count {

// The regional separators as UTF-8 strings: in many locales they are several bytes
// (ru_RU groups digits with U+202F), so they are never single chars.
struct Separators
{
    std::string decimal = ".";
    std::string thousands = ",";
};

// The price text as the price field normalises it before parsing: spaces trimmed, thousands
// separators dropped, "." and "," turned into the decimal separator, "" -> "0", "-" -> "-0".
std::string normalizePrice(std::string_view text, const Separators& separators);

// Parses a normalised price text; nullopt when it does not read as a number (bad syntax, an
// exponent digit left over after 500, or a value beyond the extended range).
std::optional<long double> parseNormalizedPrice(std::string_view normalized,
                                                std::string_view decimal);

// The value of the price field: the parsed text, or 0 when it does not parse. Never fails.
long double readPrice(std::string_view text, const Separators& separators);

// The value of the block-size field as a 32-bit integer: decimal with an optional sign, or
// hexadecimal after "$", "x" or "0x" (wrapping from 80000000); 0 when it does not parse.
std::int32_t readBlockSize(std::string_view text);

// A count in plain decimal digits.
std::string formatCount(std::int64_t value);

// The general floating format with 15 significant digits, written with the given separator.
std::string formatFloat(long double value, std::string_view decimal);

} // namespace count
