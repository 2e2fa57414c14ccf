#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The RTF reader's own vector kernel: it knows RTF's escapes and \u words, so it lives with
// the reader, not among the kernels the count shares.

namespace documents {

// The characters of a one-byte code page's bytes, as the low and high bytes of their UTF-16
// units: the form decodeRtfText looks them up in. When the bytes below 0x80 are ASCII (nearly
// every page), saying so spares their lookups.
struct PageUnits
{
    std::array<std::uint8_t, 256> low{};
    std::array<std::uint8_t, 256> high{};
    bool asciiBelow80 = true;
};

// How far decodeRtfText went: the bytes of RTF it read, and the UTF-16 units it wrote.
struct RtfText
{
    std::size_t read = 0;
    std::size_t written = 0;
};

// Decodes the text at the start of size bytes of RTF written in a one-byte code page to UTF-16
// units at out: printable ASCII but the backslash and braces, and escapes \'hh but \'00, as the
// page's characters; a word \uN as its character (N of up to ten digits, a negative one counted
// back from 65536; not 0, not half of a surrogate pair, not past U+10FFFF), the space that may
// end the word and the next fallback characters (printable bytes or escapes) skipped. It stops at
// the first byte that is none of these, or at such an escape or word that the end cuts short or
// whose fallback is anything else. out has room for size + kRtfTextSlack units and bytes for size +
// kRtfTextSlack bytes, both written over at will past the text (bytes holds the page's bytes on
// their way to out).
inline constexpr std::size_t kRtfTextSlack = 128;
RtfText decodeRtfText(const unsigned char* in, std::size_t size, char16_t* out,
                      const PageUnits& page, std::int32_t fallback, unsigned char* bytes);

} // namespace documents
