/*
 * Maps the page and charset numbers an RTF document gives to a code page, and holds that page's
 * bytes ready for lookup. The constructor asks the system's decoder once for each of the 256
 * bytes, then derives from that table the UTF-8 forms and the split 16-bit units the paragraph
 * decoder takes. After that only characters of several bytes go back to the decoder.
 */
#include "documents/RtfCodePage.h"

#include "documents/Characters.h"

#include <memory>

namespace documents::rtf {

int supportedPage(int page)
{
    switch (page) {
    case kSymbolPage:
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 10000:
    case 10007:
    case 20866:
    case 21866:
    case 20932:
    case 51932:
    case 54936:
    case 65001:
        return page;
    default:
        break;
    }
    if ((page >= 1250 && page <= 1258) || (page >= 28591 && page <= 28606))
        return page;
    return 1252;
}

// Any charset not listed, not just 0 and 1, gives documentPage, which is returned as passed,
// without going through supportedPage.
int pageOfCharset(int charset, int documentPage)
{
    switch (charset) {
    case 2:
        return kSymbolPage;
    case 77:
        return 10000;
    case 78:
        return 932; // Mac Japanese: Shift-JIS is the nearest page a system knows
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
    case 255:
        return 437;
    default:
        return documentPage;
    }
}

CodePage::CodePage(int page) : m_page(page)
{
    fillTable();
    for (unsigned b = 0; b < 256; ++b) {
        const char32_t c = m_table[b];
        Utf8& utf8 = m_utf8[b];
        // Beyond U+FFFF a character needs four UTF-8 bytes, leaving no room for the length, and
        // two units. kReplacement passes and is stored like any other character.
        if (c == kLeadByte || c == 0 || c >= 0x10000) {
            m_everyByteAlone = m_everyByteAlone && b == 0;
            continue; // read by the long way, which knows what to make of it
        }
        // Byte 0xE0 of page 1251 is U+0430: two UTF-8 bytes, so utf8[3] is 2, with low 0x30 and
        // high 0x04.
        utf8[3] = static_cast<char>(encodeUtf8(c, utf8.data()));
        m_units.low[b] = static_cast<std::uint8_t>(c & 0xFF);
        m_units.high[b] = static_cast<std::uint8_t>(c >> 8);
    }
    for (unsigned b = 1; b < 0x80; ++b)
        m_units.asciiBelow80 = m_units.asciiBelow80 && m_table[b] == b;
}

void CodePage::fillTable()
{
    if (m_page == kSymbolPage) {
        for (unsigned b = 0; b < 256; ++b)
            m_table[b] = b < 0x80 ? b : 0xF000 + b;
        return;
    }
    // m_page keeps the number asked for even when 1252 is decoded in its place.
    auto decoder = std::make_unique<platform::CodePageDecoder>(m_page);
    if (!decoder->available())
        decoder = std::make_unique<platform::CodePageDecoder>(1252);
    if (!decoder->available()) {
        for (unsigned b = 0; b < 256; ++b)
            m_table[b] = b;
        return;
    }
    // convert reads m_decoder, so it must be set before the loop.
    m_decoder = std::move(decoder);
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        m_table[b] = convert(&byte, 1);
    }
}

CodePage::~CodePage() = default;

char32_t CodePage::sequence(const unsigned char* bytes, std::size_t size)
{
    // The symbol page and the Latin-1 fallback have no decoder, hence no longer characters.
    return m_decoder ? convert(bytes, size) : kReplacement;
}

char32_t CodePage::convert(const unsigned char* bytes, std::size_t size)
{
    const char32_t c = m_decoder->decode(bytes, size);
    if (c == platform::CodePageDecoder::kIncomplete)
        return kLeadByte;
    return c == platform::CodePageDecoder::kInvalid ? kReplacement : c;
}

} // namespace documents::rtf
