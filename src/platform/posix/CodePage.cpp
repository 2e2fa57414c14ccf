#include "platform/CodePage.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <string>

namespace platform {

namespace {

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// The name glibc's iconv knows a Windows page by, where it is not "CP" and the number.
std::string iconvName(int page)
{
    switch (page) {
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 20932:
    case 51932:
        return "EUC-JP";
    case 54936:
        return "GB18030";
    case 65001:
        return "UTF-8";
    default:
        break;
    }
    if (page >= 28591 && page <= 28606)
        return "ISO-8859-" + std::to_string(page - 28590);
    return "CP" + std::to_string(page);
}

// Code points whole, in this machine's byte order and without a byte-order mark; wchar_t is
// not 32 bits everywhere.
constexpr const char* kCodePoints =
    std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

} // namespace

CodePageDecoder::CodePageDecoder(int page)
{
    const iconv_t cd = iconv_open(kCodePoints, iconvName(page).c_str());
    if (cd != kNoIconv)
        m_converter = cd;
}

CodePageDecoder::~CodePageDecoder()
{
    if (m_converter)
        iconv_close(static_cast<iconv_t>(m_converter));
}

char32_t CodePageDecoder::decode(const unsigned char* bytes, std::size_t size)
{
    if (!m_converter)
        return kInvalid;
    auto cd = static_cast<iconv_t>(m_converter);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    std::size_t inLeft = size;
    std::uint32_t out[4];
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    if (result == static_cast<std::size_t>(-1) && errno == EINVAL)
        return kIncomplete;
    // Windows-1258 holds a letter back in case an accent follows it: the flush gives it out.
    if (result != static_cast<std::size_t>(-1))
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    const std::size_t produced = (sizeof out - outLeft) / sizeof(std::uint32_t);
    if (produced != 1 || inLeft != 0)
        return kInvalid;
    return static_cast<char32_t>(out[0]);
}

} // namespace platform
