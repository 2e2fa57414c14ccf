#include "support/ClipboardToAnsi.h"

#include "text/Kernel.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <system_error>

namespace count {

namespace {

// The clipboard's units are in the machine's own byte order.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

class Converter
{
public:
    Converter() : m_cd(::iconv_open("CP1251", kNativeUtf16))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::system_error(errno, std::generic_category(), "iconv_open");
    }
    ~Converter() { ::iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Appends the conversion of units to out: a code point the code page lacks, or a lone
    // surrogate, becomes "?". Returns how many bytes it appended.
    std::size_t convert(std::u16string_view units, std::string& out)
    {
        const std::size_t before = out.size();
        out.resize(before + units.size());
        char* in = const_cast<char*>(reinterpret_cast<const char*>(units.data()));
        std::size_t inLeft = units.size() * sizeof(char16_t);
        char* outPtr = out.data() + before;
        std::size_t outLeft = units.size();
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (::iconv(m_cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                throw std::system_error(errno, std::generic_category(), "iconv");
            const std::size_t at = units.size() - inLeft / sizeof(char16_t);
            const std::size_t skip =
                (text::startsSurrogatePair(units, at) ? 2 : 1) * sizeof(char16_t);
            in += skip;
            inLeft -= skip;
            *outPtr++ = '?';
            --outLeft;
        }
        out.resize(out.size() - outLeft);
        return out.size() - before;
    }

private:
    iconv_t m_cd;
};

} // namespace

std::size_t pairSafeEnd(std::u16string_view units, std::size_t begin, std::size_t maxLength)
{
    const std::size_t end = begin + std::min(maxLength, units.size() - begin);
    // An empty piece cuts nothing, and the unit before it is not the piece's to look at.
    return end > begin && text::startsSurrogatePair(units, end - 1) ? end + 1 : end;
}

std::string clipboardToAnsi(std::u16string_view text)
{
    const std::u16string_view whole = text.substr(0, text.find(u'\0'));
    std::string out;
    out.reserve(whole.size());
    Converter converter;
    // glibc drops some code points (the tag characters among them) without a word; a piece
    // that comes out short is converted again one code point at a time, so each gives a byte.
    constexpr std::size_t kPiece = 4096;
    for (std::size_t begin = 0; begin < whole.size();) {
        const std::size_t end = pairSafeEnd(whole, begin, kPiece);
        const std::u16string_view piece = whole.substr(begin, end - begin);
        const std::size_t codePoints =
            piece.size() - text::tallyUtf16(piece.data(), piece.size()).pairs;
        const std::size_t before = out.size();
        if (converter.convert(piece, out) != codePoints) {
            out.resize(before);
            for (std::size_t i = 0; i < piece.size();) {
                const std::size_t n = text::startsSurrogatePair(piece, i) ? 2 : 1;
                const std::size_t at = out.size();
                if (converter.convert(piece.substr(i, n), out) != 1) {
                    out.resize(at);
                    out.push_back('?');
                }
                i += n;
            }
        }
        begin = end;
    }
    return out;
}

} // namespace count
