#include "platform/CodePage.h"

#include <windows.h>

namespace platform {

namespace {

// How many bytes a UTF-8 sequence its first byte begins holds; 0 for a byte that begins none.
std::size_t utf8Length(unsigned char first)
{
    if (first < 0x80)
        return 1;
    if (first >= 0xC2 && first <= 0xDF)
        return 2;
    if (first >= 0xE0 && first <= 0xEF)
        return 3;
    if (first >= 0xF0 && first <= 0xF4)
        return 4;
    return 0;
}

// Whether bytes begin a character of the page that needs more of them. GB18030's four-byte
// characters have a digit for their second byte.
bool unfinished(UINT page, const unsigned char* bytes, std::size_t size)
{
    if (page == CP_UTF8)
        return utf8Length(bytes[0]) > size;
    if (page == 54936 && size >= 2 && size < 4 && bytes[1] >= 0x30 && bytes[1] <= 0x39)
        return true;
    return size == 1 && IsDBCSLeadByteEx(page, bytes[0]);
}

} // namespace

CodePageDecoder::CodePageDecoder(int page)
{
    // The page is kept in the converter's place: the system's tables need no state of ours.
    if (page > 0 && IsValidCodePage(static_cast<UINT>(page)))
        m_converter = new UINT(static_cast<UINT>(page));
}

CodePageDecoder::~CodePageDecoder()
{
    delete static_cast<UINT*>(m_converter);
}

char32_t CodePageDecoder::decode(const unsigned char* bytes, std::size_t size)
{
    if (!m_converter || size == 0)
        return kInvalid;
    const UINT page = *static_cast<UINT*>(m_converter);
    if (unfinished(page, bytes, size))
        return kIncomplete;
    wchar_t out[4];
    const char* in = reinterpret_cast<const char*>(bytes);
    int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in, static_cast<int>(size), out, 4);
    // Some pages (the ISO 2022 ones, Symbol) take no flags.
    if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        n = MultiByteToWideChar(page, 0, in, static_cast<int>(size), out, 4);
    if (n == 1 && !(out[0] >= 0xD800 && out[0] <= 0xDFFF))
        return out[0];
    if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
    return kInvalid;
}

} // namespace platform
