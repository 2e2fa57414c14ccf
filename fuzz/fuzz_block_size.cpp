// The block-size field: a 32-bit integer typed in decimal or hexadecimal. The reference below is
// written straight from the field's rule, by digit-string length rather than by accumulating,
// so the two share no overflow logic.

#include "FuzzSupport.h"
#include "count/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Plain range tests also suit bytes above 127, which can be negative as char and which
// std::isdigit must not be given.
bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for an empty text, so callers test for emptiness themselves.
template <typename Predicate> bool allOf(std::string_view text, Predicate predicate)
{
    for (const char c : text)
        if (!predicate(c))
            return false;
    return true;
}

// "0007" becomes "7", while "000" becomes empty, which callers take as the value 0.
std::string_view withoutLeadingZeros(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// Skips leading spaces, picks hexadecimal by prefix or else signed decimal, and gives 0 for
// whatever is malformed or out of range. Trailing spaces are not skipped, so "12 " gives 0.
std::int32_t expectedBlockSize(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(' ');
    const std::string_view rest = start == std::string_view::npos ? "" : text.substr(start);

    std::string_view hex;
    bool isHex = true;
    // A prefix counts only at the very start: "-$10" goes to the decimal branch, where $ is no
    // digit, and gives 0.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        hex = rest.substr(2);
    else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X'))
        hex = rest.substr(1);
    else
        isHex = false;
    if (isHex) {
        if (hex.empty() || !allOf(hex, isHexDigit))
            return 0;
        const std::string_view significant = withoutLeadingZeros(hex);
        // Eight hexadecimal digits fill 32 bits exactly, so the conversion below cannot overflow.
        // Leading zeros are already gone, so "$000000001" passes as 1.
        if (significant.size() > 8)
            return 0;
        const std::uint32_t value =
            significant.empty()
                ? 0
                : static_cast<std::uint32_t>(std::stoul(std::string(significant), nullptr, 16));
        // The bits are kept and read as signed: "$FFFFFFFF" gives -1 and "$80000000" gives
        // -2147483648.
        return static_cast<std::int32_t>(value);
    }

    std::string_view digits = rest;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !allOf(digits, isDecimalDigit))
        return 0;
    const std::string_view significant = withoutLeadingZeros(digits);
    // Ten digits reach at most 9999999999, which fits 64 bits, so stoll cannot throw and the exact
    // limit is tested afterwards.
    if (significant.size() > 10)
        return 0;
    const std::int64_t value = significant.empty() ? 0 : std::stoll(std::string(significant));
    // The negative side reaches one further: "-2147483648" is accepted, while "2147483648" gives
    // 0.
    if (value > (negative ? 2147483648LL : 2147483647LL))
        return 0;
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The view carries its length, so zero bytes inside the input are part of the text and do not
    // end it.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::int32_t got = count::readBlockSize(text);
    const std::int32_t expected = expectedBlockSize(text);
    // A mismatch aborts the process, which is how libFuzzer learns that this input failed.
    FUZZ_CHECK(got == expected, "readBlockSize(" + fuzz::shown(text) + ") = " +
                                    std::to_string(got) + ", expected " + std::to_string(expected));
    return 0;
}
