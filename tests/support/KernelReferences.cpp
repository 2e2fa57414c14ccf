#include "support/KernelReferences.h"

#include <initializer_list>
#include <tuple>

namespace text {

text::ByteTally tallyBytesReference(const unsigned char* data, std::size_t size)
{
    text::ByteTally t;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        t.breaks += c == '\n' || c == '\r';
        t.space += c == ' ';
        t.continuation += c >= 0x80 && c <= 0xBF;
        t.nonAscii = t.nonAscii || c >= 0x80;
    }
    return t;
}

text::TextTally tallyTextReference(const unsigned char* data, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && data[length] != text::kEndMark)
        ++length;
    return {tallyBytesReference(data, length), length};
}

text::Utf16Tally tallyUtf16Reference(const char16_t* data, std::size_t size)
{
    text::Utf16Tally t;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = data[i];
        t.breaks += u == u'\n' || u == u'\r';
        t.space += u == u' ';
        t.pairs += u >= 0xD800 && u <= 0xDBFF && i + 1 < size && data[i + 1] >= 0xDC00 &&
                   data[i + 1] <= 0xDFFF;
        t.nul = t.nul || u == 0;
    }
    return t;
}

namespace {

struct ByteRange
{
    unsigned char first;
    unsigned char last;
};

// The rows of the table of well-formed UTF-8 byte sequences: the range each byte of a
// sequence may take, from its first byte on.
const std::initializer_list<ByteRange> kWellFormed[] = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

// The length of the well-formed sequence at data[0, size), or 0 when none starts there.
std::size_t sequenceAt(const unsigned char* data, std::size_t size)
{
    for (const std::initializer_list<ByteRange>& row : kWellFormed) {
        if (data[0] < row.begin()->first || data[0] > row.begin()->last)
            continue;
        if (row.size() > size)
            return 0;
        std::size_t k = 0;
        for (const ByteRange& range : row) {
            if (data[k] < range.first || data[k] > range.last)
                return 0;
            ++k;
        }
        return row.size();
    }
    return 0;
}

// Both tallies are three counters and a flag. The bindings name every field, so a field added
// to either stops the comparisons from compiling until they compare it too.
template <typename Tally> auto fieldsOf(const Tally& t)
{
    const auto& [breaks, space, third, flag] = t;
    return std::tie(breaks, space, third, flag);
}

} // namespace

bool operator==(const text::ByteTally& a, const text::ByteTally& b)
{
    return fieldsOf(a) == fieldsOf(b);
}

bool operator==(const text::TextTally& a, const text::TextTally& b)
{
    const auto& [aTally, aLength] = a;
    const auto& [bTally, bLength] = b;
    return aTally == bTally && aLength == bLength;
}

bool operator==(const text::Utf16Tally& a, const text::Utf16Tally& b)
{
    return fieldsOf(a) == fieldsOf(b);
}

text::Utf16Tally& operator+=(text::Utf16Tally& sum, const text::Utf16Tally& other)
{
    sum.breaks += other.breaks;
    sum.space += other.space;
    sum.pairs += other.pairs;
    sum.nul = sum.nul || other.nul;
    return sum;
}

bool isValidUtf8Reference(const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = sequenceAt(data + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace text
