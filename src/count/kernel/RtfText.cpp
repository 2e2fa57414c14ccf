// The text of an RTF paragraph decoded to its code page's bytes, compiled once per target, and
// its entry point. Word writes every letter beyond ASCII as an escape \'hh, so a Russian
// paragraph is four bytes a letter with a space or a comma between words: taken a byte or an
// escape at a time, the end of every word is a branch gone the wrong way.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/kernel/RtfText.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "count/Kernel.h"

#include <cstring>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace count::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The lanes of a mask as the bits of a word, lane 0 the lowest, whatever the byte order.
template <class D> std::uint64_t BitsOf(D d, hn::Mask<D> mask)
{
    std::uint8_t bytes[8] = {};
    hn::StoreMaskBits(d, mask, bytes);
    std::uint64_t bits = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&bits, bytes, sizeof bits);
#else
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | bytes[i];
#endif
    return bits;
}

// A hexadecimal digit's value in each lane, and which lanes hold one.
template <class D> hn::Vec<D> Nibbles(D d, hn::Vec<D> v, hn::Mask<D>& isHex)
{
    const hn::Vec<D> digit = hn::Sub(v, hn::Set(d, '0'));
    const hn::Vec<D> letter = hn::Sub(hn::Or(v, hn::Set(d, 0x20)), hn::Set(d, 'a'));
    const hn::Mask<D> isDigit = hn::Eq(hn::Min(digit, hn::Set(d, 9)), digit);
    isHex = hn::Or(isDigit, hn::Eq(hn::Min(letter, hn::Set(d, 5)), letter));
    return hn::IfThenElse(isDigit, digit, hn::Add(letter, hn::Set(d, 10)));
}

template <class D>
RtfText DecodeRtfText(D d, const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    const std::size_t n = hn::Lanes(d);
    const std::uint64_t lanes = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    RtfText done;
    // Windows follow one another a whole vector apart, so the next one's loads never wait for
    // this one's result; an escape that runs past a window covers up to three of the next
    // one's first lanes (`carried`).
    std::uint64_t carried = 0;
    // A window's lanes look three bytes past it, at an escape's digits. One lane (the scalar
    // target) leaves it all to the byte loop below.
    while (n >= 4 && done.read + n + 3 <= size) {
        const std::uint8_t* p = in + done.read;
        const hn::Vec<D> v0 = hn::LoadU(d, p);
        hn::Mask<D> hex2, hex3;
        const hn::Vec<D> high = Nibbles(d, hn::LoadU(d, p + 2), hex2);
        const hn::Vec<D> low = Nibbles(d, hn::LoadU(d, p + 3), hex3);
        const hn::Vec<D> escaped = hn::Or(hn::ShiftLeft<4>(high), low);
        // An escape of the byte 0 is no text of any page. No escape starts inside another: its
        // bytes after the backslash are a quote and two digits.
        const hn::Mask<D> escape = hn::And(
            hn::And(hn::Eq(v0, hn::Set(d, '\\')), hn::Eq(hn::LoadU(d, p + 1), hn::Set(d, '\''))),
            hn::And(hn::And(hex2, hex3), hn::Ne(escaped, hn::Zero(d))));
        const hn::Vec<D> fromSpace = hn::Sub(v0, hn::Set(d, 0x20));
        const hn::Mask<D> plain =
            hn::AndNot(hn::Or(hn::Or(hn::Eq(v0, hn::Set(d, '\\')), hn::Eq(v0, hn::Set(d, '{'))),
                              hn::Eq(v0, hn::Set(d, '}'))),
                       hn::Eq(hn::Min(fromSpace, hn::Set(d, 0x5E)), fromSpace));
        const std::uint64_t starts = BitsOf(d, escape);
        // An escape's three bytes after the backslash are no characters of their own.
        const std::uint64_t inside = ((starts << 1 | starts << 2 | starts << 3) & lanes) | carried;
        const std::uint64_t keep = (BitsOf(d, plain) & ~inside) | starts;
        const std::uint64_t other = ~(keep | inside) & lanes;
        // Where the text stops; an escape begun before it also ends before it, for its bytes
        // are inside and so no other.
        const std::size_t stop =
            other ? static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(other)) : n;
        const std::uint64_t kept = stop == 64 ? keep : keep & ((std::uint64_t{1} << stop) - 1);
        std::uint8_t keptBytes[8];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(keptBytes, &kept, sizeof kept);
#else
        for (int i = 0; i < 8; ++i)
            keptBytes[i] = static_cast<std::uint8_t>(kept >> (8 * i));
#endif
        // A whole vector is stored, the bytes after those kept left as they fall: a store of
        // the kept bytes alone is far slower on some processors.
        done.written += hn::CompressBitsStore(hn::IfThenElse(escape, escaped, v0), keptBytes, d,
                                              out + done.written);
        if (stop < n) {
            done.read += stop;
            return done;
        }
        // Escapes in the last three lanes: one in lane n - 3 covers the next window's lane 0,
        // in n - 2 lanes 0 and 1, in n - 1 lanes 0 to 2.
        const std::uint64_t last = starts >> (n - 3);
        carried = (last != 0 ? 1u : 0u) | ((last & 6) != 0 ? 2u : 0u) | ((last & 4) != 0 ? 4u : 0u);
        done.read += n;
    }
    // The rest of an escape the last window began.
    done.read += static_cast<std::size_t>(hwy::PopCount(carried));
    // The last bytes one at a time.
    while (done.read < size) {
        const std::uint8_t c = in[done.read];
        if (c >= 0x20 && c <= 0x7E && c != '\\' && c != '{' && c != '}') {
            out[done.written++] = c;
            ++done.read;
            continue;
        }
        if (c != '\\' || done.read + 3 >= size || in[done.read + 1] != '\'')
            break;
        const auto value = [](std::uint8_t h) {
            return h >= '0' && h <= '9'                     ? h - '0'
                   : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10
                                                            : -1;
        };
        const int high = value(in[done.read + 2]);
        const int low = value(in[done.read + 3]);
        if (high < 0 || low < 0 || (high | low) == 0)
            break;
        out[done.written++] = static_cast<std::uint8_t>(high << 4 | low);
        done.read += 4;
    }
    return done;
}

RtfText DecodeRtfTextOnTarget(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    return DecodeRtfText(hn::CappedTag<std::uint8_t, 64>(), in, size, out);
}

} // namespace count::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace count {

HWY_EXPORT(DecodeRtfTextOnTarget);

RtfText decodeRtfText(const unsigned char* in, std::size_t size, unsigned char* out)
{
    return HWY_DYNAMIC_DISPATCH(DecodeRtfTextOnTarget)(in, size, out);
}

} // namespace count

#endif // HWY_ONCE
