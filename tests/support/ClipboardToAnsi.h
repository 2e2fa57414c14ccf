#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace count {

// Where a piece of at most maxLength units from begin (at most units.size()) ends without
// splitting a surrogate pair: it takes one unit more rather than cut a pair in two.
std::size_t pairSafeEnd(std::u16string_view units, std::size_t begin, std::size_t maxLength);

// The clipboard's text as the 8-bit Windows-1251 string it stands for: one byte per code point,
// "?" for a code point the code page lacks, cut at the first NUL. The run counts the UTF-16 text
// directly; tests, the fuzzers and the benchmark hold it to what this string would give.
std::string clipboardToAnsi(std::u16string_view text);

} // namespace count
