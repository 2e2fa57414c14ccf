#pragma once

#include "text/Kernel.h"

#include <cstddef>

// What the vectorised kernels must give, worked out one byte or unit at a time and written
// apart from them, so that a fault in a kernel is never compared with itself.
namespace text {

text::ByteTally tallyBytesReference(const unsigned char* data, std::size_t size);

// The tally up to the first end mark, and where that is (size without one).
text::TextTally tallyTextReference(const unsigned char* data, std::size_t size);

text::Utf16Tally tallyUtf16Reference(const char16_t* data, std::size_t size);

// True when data is a sequence of the well-formed byte sequences the Unicode Standard lists
// (its table 3-7): no overlong forms, surrogates or code points above U+10FFFF, none cut short.
bool isValidUtf8Reference(const unsigned char* data, std::size_t size);

// Tallies compared field by field, and UTF-16 tallies of pieces added up (a pair across two
// pieces is the caller's to add).
bool operator==(const text::ByteTally& a, const text::ByteTally& b);
bool operator==(const text::TextTally& a, const text::TextTally& b);
bool operator==(const text::Utf16Tally& a, const text::Utf16Tally& b);
text::Utf16Tally& operator+=(text::Utf16Tally& sum, const text::Utf16Tally& other);

} // namespace text
