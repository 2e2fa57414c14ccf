#pragma once

#include "documents/RtfText.h"
#include "platform/CodePage.h"

#include <array>
#include <cstddef>
#include <memory>

namespace documents::rtf {

// What a byte of a code page gives when it does not stand for one character alone.
inline constexpr char32_t kLeadByte = 0xFFFFFFFE; // the first byte of a longer character
inline constexpr char32_t kReplacement = 0xFFFD;  // no character of the page

// The page itself when it is among those a document may name here, Windows-1252 otherwise: the
// pages a document can name stay few, whatever numbers it gives.
int supportedPage(int page);

// The page a Windows font's \fcharset stands for; 0 and 1 (ANSI, default) are the document's
// own page. Symbol fonts give kSymbolPage.
int pageOfCharset(int charset, int documentPage);

// Symbol fonts draw pictures, not the letters of any page: their bytes above 0x7F are kept one
// character each in the private use area, as Windows maps them (U+F000 + byte).
inline constexpr int kSymbolPage = 42;

// One Windows code page's bytes as Unicode code points, by the system's decoder. A page the
// system does not know is read as Windows-1252, or as Latin-1 when even that is missing.
class CodePage
{
public:
    explicit CodePage(int page);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    int page() const { return m_page; }
    // The code point of a byte alone: kLeadByte when it starts a longer character,
    // kReplacement when it is none.
    char32_t single(unsigned char byte) const { return m_table[byte]; }
    // The UTF-8 of each byte alone, its length in the fourth byte; a length of 0 where the byte
    // is no character by itself (a lead byte, a NUL). Four bytes may be copied at once.
    using Utf8 = std::array<char, 4>;
    const Utf8* utf8() const { return m_utf8.data(); }
    // True when every byte but 0 is a character by itself (a one-byte page, as most are);
    // then units() holds each byte's character, in the form decodeRtfText takes.
    bool everyByteAlone() const { return m_everyByteAlone; }
    const PageUnits& units() const { return m_units; }
    // The code point of a character of 2 to 4 bytes: kLeadByte while it needs more bytes,
    // kReplacement when the bytes make no character.
    char32_t sequence(const unsigned char* bytes, std::size_t size);

private:
    void fillTable();
    char32_t convert(const unsigned char* bytes, std::size_t size);

    int m_page;
    std::unique_ptr<platform::CodePageDecoder> m_decoder;
    std::array<char32_t, 256> m_table{};
    std::array<Utf8, 256> m_utf8{};
    bool m_everyByteAlone = true;
    PageUnits m_units;
};

} // namespace documents::rtf
