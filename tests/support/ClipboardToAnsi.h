#pragma once

#include <string>
#include <string_view>

namespace count {

// The clipboard's text as the 8-bit Windows-1251 string it stands for: one byte per code point,
// "?" for a code point the code page lacks, cut at the first NUL. The run counts the UTF-16 text
// directly; tests, the fuzzers and the benchmark hold it to what this string would give.
std::string clipboardToAnsi(std::u16string_view text);

} // namespace count
