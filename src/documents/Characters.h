#pragma once

#include "text/Utf8.h"

namespace documents {

using text::appendUtf8;
using text::encodeUtf8;

// The value of a hexadecimal digit of either case, or -1 for any other character.
inline int hexDigitValue(int c)
{
    const int digit = c - '0';
    if (digit >= 0 && digit <= 9)
        return digit;
    const int letter = (c | 0x20) - 'a';
    return letter >= 0 && letter < 6 ? letter + 10 : -1;
}

} // namespace documents
