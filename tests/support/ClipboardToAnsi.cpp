/*
 * Turns UTF-16 text into Windows-1251 bytes by looking each code point up in a reversed table of
 * the code page, which is built from the system's decoder on first use and then kept.
 */
#include "support/ClipboardToAnsi.h"

#include "platform/CodePage.h"
#include "text/Kernel.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace count {

namespace {

// Each code point Windows-1251 has, and its byte, by the system's own table of the page.
const std::map<char32_t, char>& windows1251()
{
    static const std::map<char32_t, char> bytes = [] {
        platform::CodePageDecoder decoder(1251);
        if (!decoder.available())
            throw std::runtime_error("the system has no Windows-1251");
        std::map<char32_t, char> table;
        // Byte 0 is left out because clipboardToAnsi() cuts its text at the first NUL and so never
        // looks one up.
        for (unsigned byte = 1; byte < 256; ++byte) {
            const unsigned char in = static_cast<unsigned char>(byte);
            const char32_t c = decoder.decode(&in, 1);
            if (c != platform::CodePageDecoder::kInvalid &&
                c != platform::CodePageDecoder::kIncomplete)
                table.emplace(c, static_cast<char>(in));
        }
        return table;
    }();
    return bytes;
}

} // namespace

std::size_t pairSafeEnd(std::u16string_view units, std::size_t begin, std::size_t maxLength)
{
    // Measured against what is left, so a huge maxLength cannot overflow the sum.
    const std::size_t end = begin + std::min(maxLength, units.size() - begin);
    // An empty piece cuts nothing, and the unit before it is not the piece's to look at.
    return end > begin && text::startsSurrogatePair(units, end - 1) ? end + 1 : end;
}

std::string clipboardToAnsi(std::u16string_view text)
{
    const std::u16string_view whole = text.substr(0, text.find(u'\0'));
    std::string out;
    out.reserve(whole.size());
    const std::map<char32_t, char>& bytes = windows1251();
    for (std::size_t i = 0; i < whole.size();) {
        const bool pair = text::startsSurrogatePair(whole, i);
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate keeps its own
        // value, which the table lacks, and becomes one "?".
        const char32_t c = pair ? 0x10000 + ((static_cast<char32_t>(whole[i]) - 0xD800) << 10) +
                                      (whole[i + 1] - 0xDC00)
                                : whole[i];
        const auto byte = bytes.find(c);
        out.push_back(byte == bytes.end() ? '?' : byte->second);
        i += pair ? 2 : 1;
    }
    return out;
}

} // namespace count
