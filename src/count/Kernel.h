#pragma once

#include <cstddef>
#include <cstdint>

namespace count {

// How many bytes of a stretch are line feeds, carriage returns, spaces and UTF-8 continuation
// bytes (0x80..0xBF). Everything a count needs of a stretch of 8-bit text follows from these.
struct ByteTally
{
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    std::uint64_t space = 0;
    std::uint64_t continuation = 0;

    ByteTally& operator+=(const ByteTally& other);
    bool operator==(const ByteTally&) const = default;
};

// The fast tally (AVX2 or SSE2, chosen at run time) and the one-byte-at-a-time reference it must
// always agree with.
ByteTally tallyBytes(const unsigned char* data, std::size_t size);
ByteTally tallyBytesReference(const unsigned char* data, std::size_t size);

// The same for UTF-16 text: line feeds, carriage returns and spaces, and surrogate pairs (a high
// surrogate directly followed by a low one; each pair is one code point).
struct Utf16Tally
{
    std::uint64_t lf = 0;
    std::uint64_t cr = 0;
    std::uint64_t space = 0;
    std::uint64_t pairs = 0;

    bool operator==(const Utf16Tally&) const = default;
};

Utf16Tally tallyUtf16(const char16_t* data, std::size_t size);
Utf16Tally tallyUtf16Reference(const char16_t* data, std::size_t size);

// Index of the first NUL unit, or size when there is none.
std::size_t findNul16(const char16_t* data, std::size_t size);

// Checks that a byte stream fed in arbitrary pieces is well-formed UTF-8 (no overlong forms,
// surrogates or code points above U+10FFFF).
class Utf8Validator
{
public:
    void feed(const unsigned char* data, std::size_t size);
    // True when everything fed so far is valid and no sequence is left unfinished.
    bool complete() const { return !m_broken && m_need == 0; }
    bool broken() const { return m_broken; }

private:
    bool m_broken = false;
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

} // namespace count
