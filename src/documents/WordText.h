#pragma once

#include <array>
#include <cstddef>

// The Word reader's own vector kernels: they know Word's breaks and its 8-bit text, so they live
// with the reader, not among the kernels the count shares.

namespace documents {

// Rewrites the units that end a paragraph, line, page, column or table cell in a Word
// document's text (CR, VT, FF, SO, BEL) to line feeds, up to the first control character
// (below U+0020) of another kind but a tab or a line feed; returns its index, or size when there
// is none. Breaks after it, in the same vector, may be rewritten too.
std::size_t rewriteBreaksToNextControl16(char16_t* data, std::size_t size);

// Widens size bytes of 8-bit text at in to as many UTF-16 units at out (not overlapping them):
// a byte is the character of its own value, but for 0x80..0x9F, which are c1's characters.
void widenEightBit(const unsigned char* in, std::size_t size, char16_t* out,
                   const std::array<char16_t, 32>& c1);

} // namespace documents
