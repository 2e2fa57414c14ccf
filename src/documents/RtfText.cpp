// The text of an RTF paragraph in a one-byte code page decoded to UTF-16, compiled once per
// target, and its entry point. Word writes every letter beyond ASCII as an escape \'hh, so a
// Russian paragraph is four bytes a letter with a space or a comma between words: taken a byte
// or an escape at a time, the end of every word is a branch gone the wrong way. A letter the
// page lacks is a word \uN with a fallback (café is caf\u233?e): an English paragraph holds a
// few, and each is taken here, so that a paragraph is one call.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/RtfText.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/RtfText.h"

#include <array>
#include <cstring>
#include <hwy/highway.h>

#ifndef QUORVIX_RTF_TEXT_KEPT_ORDER
#define QUORVIX_RTF_TEXT_KEPT_ORDER
namespace documents::detail {

// For each byte of mask bits, the lanes of an eight-lane group whose bits are set, in order,
// then the others: the shuffle that compresses the group.
constexpr std::array<std::uint8_t, 256 * 8> keptOrder(unsigned from)
{
    std::array<std::uint8_t, 256 * 8> order{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        unsigned at = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (bits >> lane & 1)
                order[bits * 8 + at++] = static_cast<std::uint8_t>(from + lane);
        for (unsigned lane = 0; lane < 8; ++lane)
            if (!(bits >> lane & 1))
                order[bits * 8 + at++] = static_cast<std::uint8_t>(from + lane);
    }
    return order;
}
alignas(8) constexpr std::array<std::uint8_t, 256 * 8> kKeptOrder = keptOrder(0);
// The same for the upper group of a sixteen-byte block.
alignas(8) constexpr std::array<std::uint8_t, 256 * 8> kKeptOrderHigh = keptOrder(8);

// The kind of a byte told by its nibbles, the tables' entries for both and'ed: a hexadecimal
// digit (0x01 a digit, 0x02 a letter), kNotText or more for a byte that is not text as it
// stands (a control byte or one past ASCII, a backslash, a brace, DEL), 0 for the rest of the
// text.
constexpr std::uint8_t kNotText = 0x10;
alignas(16) constexpr std::array<std::uint8_t, 16> kKindOfHigh = {
    0x10, 0x10, 0x00, 0x01, 0x02, 0x20, 0x02, 0x40, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
alignas(16) constexpr std::array<std::uint8_t, 16> kKindOfLow = {
    0x11, 0x13, 0x13, 0x13, 0x13, 0x13, 0x13, 0x11, 0x11, 0x11, 0x10, 0x50, 0x30, 0x50, 0x10, 0x50};

constexpr std::array<std::uint8_t, 256> hexDigits()
{
    std::array<std::uint8_t, 256> hex{};
    for (unsigned c = 0; c < 256; ++c)
        hex[c] = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    return hex;
}
constexpr std::array<std::uint8_t, 256> kHexDigit = hexDigits();

} // namespace documents::detail
#endif

HWY_BEFORE_NAMESPACE();
namespace documents::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Printable ASCII but the backslash and braces: text as it stands in every page.
inline bool IsPlain(std::uint8_t c)
{
    return c >= 0x20 && c <= 0x7E && c != '\\' && c != '{' && c != '}';
}

inline int HexValue(std::uint8_t h)
{
    return h >= '0' && h <= '9'                     ? h - '0'
           : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10
                                                    : -1;
}

// The byte an escape \'hh at in[at] stands for, or -1 when there is none whole before size.
inline int EscapeAt(const std::uint8_t* in, std::size_t size, std::size_t at)
{
    if (at + 4 > size || in[at] != '\\' || in[at + 1] != '\'')
        return -1;
    const int high = HexValue(in[at + 2]);
    const int low = HexValue(in[at + 3]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// A word \uN at in[at] with its fallback, when it lies whole before size: its character, and
// where the word and the fallback end. 0 for anything else, left to the caller. Inlined where
// the windows stop, one word in about forty bytes of English: 68 to 71 ms against 71 to 73 in
// the reader's run over 105 MiB.
HWY_INLINE char32_t UnicodeWordAt(const std::uint8_t* in, std::size_t size, std::size_t at,
                                  std::int32_t fallback, std::size_t& next)
{
    std::size_t q = at + 2;
    if (q >= size || in[at] != '\\' || in[at + 1] != 'u')
        return 0;
    const bool negative = in[q] == '-';
    q += negative ? 1 : 0;
    const std::size_t digits = q;
    std::int64_t value = 0;
    // Ten digits at most, as the reader's quick path takes a word's number; longer ones are its
    // long way's.
    while (q < size && q - digits <= 10 && in[q] >= '0' && in[q] <= '9')
        value = value * 10 + (in[q++] - '0');
    // The word ends before size, with a digit (a letter after \u makes it another word).
    if (q >= size || q == digits || q - digits > 10)
        return 0;
    // A signed 16-bit number, as RTF writes it; a few writers give larger code points whole.
    const std::int64_t code = negative && value > 0 ? 65536 - value : value;
    if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0; // the long way pairs surrogates and replaces the rest
    q += in[q] == ' ' ? 1 : 0;
    for (std::int32_t left = fallback; left > 0; --left) {
        if (q < size && IsPlain(in[q]))
            ++q;
        else if (EscapeAt(in, size, q) >= 0)
            q += 4;
        else
            return 0;
    }
    next = q;
    return static_cast<char32_t>(code);
}

// Writes c as one unit or a surrogate pair; returns how many.
inline std::size_t PutUnits(char32_t c, std::uint16_t* out)
{
    if (c < 0x10000) {
        out[0] = static_cast<std::uint16_t>(c);
        return 1;
    }
    out[0] = static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10));
    out[1] = static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    return 2;
}

inline std::uint16_t UnitOf(std::uint8_t b, const PageUnits& page)
{
    return static_cast<std::uint16_t>(page.low[b] | page.high[b] << 8);
}

// A byte, an escape or a \u word at a time: the scalar target's decoding, and every target's
// last bytes.
RtfText DecodeByteByByte(const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                         const PageUnits& page, std::int32_t fallback, RtfText done)
{
    while (done.read < size) {
        const std::uint8_t c = in[done.read];
        if (IsPlain(c)) {
            out[done.written++] = UnitOf(c, page);
            ++done.read;
            continue;
        }
        if (const int byte = EscapeAt(in, size, done.read); byte > 0) {
            out[done.written++] = UnitOf(static_cast<std::uint8_t>(byte), page);
            done.read += 4;
            continue;
        }
        std::size_t next = 0;
        const char32_t code = UnicodeWordAt(in, size, done.read, fallback, next);
        if (code == 0)
            break;
        done.written += PutUnits(code, out + done.written);
        done.read = next;
    }
    return done;
}

#if HWY_TARGET == HWY_SCALAR
RtfText DecodeRtfTextOnTarget(const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                              const PageUnits& page, std::int32_t fallback, std::uint8_t*)
{
    return DecodeByteByByte(in, size, out, page, fallback, RtfText{});
}
#else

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

// A hexadecimal digit's value in each lane that holds one; up to 24 in the others.
template <class D> HWY_INLINE hn::Vec<D> DigitValues(D d, hn::Vec<D> v)
{
    const hn::RebindToSigned<D> di;
    const hn::Vec<D> letter =
        hn::BitCast(d, hn::VecFromMask(di, hn::Gt(hn::BitCast(di, v), hn::Set(di, '9'))));
    return hn::Add(hn::And(v, hn::Set(d, 0x0F)), hn::And(letter, hn::Set(d, 9)));
}

// The lanes of v whose bits are set, stored in order at out; the bytes after them, up to a
// vector's length, are left as they fall.
template <class D>
HWY_INLINE void StoreKept(D d, hn::Vec<D> v, const std::uint8_t* bits, std::uint8_t* out)
{
#if HWY_TARGET <= HWY_AVX3_DL
    // Where bytes are compressed by one instruction, it is the one on registers: AMD's Zen 4
    // takes many times as long to compress straight to memory.
    hn::StoreU(hn::CompressBits(v, bits), d, out);
#else
    // Elsewhere through shuffles from tables kept once. Highway's own emulation keeps its
    // table in a local array, which GCC 12 copies to the stack (2 KiB) on every call: on Zen 3
    // the reader's run over 105 MiB took 225 ms with it, 106 ms with the groups of eight below.
    if constexpr (hn::MaxLanes(d) == 16 || hn::MaxLanes(d) == 32) {
        // A sixteen-byte block at a time, each group of eight shuffled out of the register
        // and stored on its own: 71 to 73 ms in that run against 74 to 76 for a second shuffle
        // that closes the gap between a block's groups and one store a block.
        const hn::Full128<std::uint8_t> d16;
        const hn::Full64<std::uint8_t> d8;
        const auto block = [&](hn::Vec<decltype(d16)> b, const std::uint8_t* two) {
            hn::StoreU(
                hn::TableLookupBytes(b, hn::LoadU(d8, detail::kKeptOrder.data() + two[0] * 8)), d8,
                out);
            out += hwy::PopCount(two[0]);
            hn::StoreU(
                hn::TableLookupBytes(b, hn::LoadU(d8, detail::kKeptOrderHigh.data() + two[1] * 8)),
                d8, out);
            out += hwy::PopCount(two[1]);
        };
        if constexpr (hn::MaxLanes(d) == 16) {
            block(v, bits);
        } else {
            block(hn::LowerHalf(d16, v), bits);
            block(hn::UpperHalf(d16, v), bits + 2);
        }
        return;
    }
    HWY_ALIGN std::uint8_t lanes[hn::MaxLanes(d)];
    hn::Store(v, d, lanes);
    const hn::CappedTag<std::uint8_t, 8> d8;
    for (std::size_t i = 0; i < hn::Lanes(d); i += 8) {
        const hn::Vec<decltype(d8)> order =
            hn::LoadU(d8, detail::kKeptOrder.data() + bits[i / 8] * 8);
        hn::StoreU(hn::TableLookupBytes(hn::LoadU(d8, lanes + i), order), d8, out);
        out += hwy::PopCount(bits[i / 8]);
    }
#endif
}

// The units of the vector of bytes v: each of its sixteen-byte blocks looks the low and high
// bytes of its units up in the table's sixteen blocks of sixteen (a byte's high nibble picks
// the block, its low nibble the entry), or in the upper eight when the lower half is ASCII,
// whose lanes keep their byte and a high byte of 0. The table's blocks are loaded where they are
// used: SVE's vectors have no size, so they cannot be kept in an array, and the loads hit the
// first-level cache.
template <class D>
HWY_INLINE void WidenVector(D d, hn::Vec<D> v, const PageUnits& page, std::uint16_t* out)
{
    const hn::RepartitionToWide<D> dw;
    const hn::RebindToSigned<D> di;
    hn::Vec<D> lo = v;
    hn::Vec<D> hi = hn::Zero(d);
    const int first = page.asciiBelow80 ? 8 : 0;
    if (first == 0 ||
        !hn::AllFalse(d, hn::RebindMask(d, hn::Lt(hn::BitCast(di, v), hn::Zero(di))))) {
        const hn::Vec<D> entry = hn::And(v, hn::Set(d, 0x0F));
        const hn::Vec<D> block = hn::ShiftRight<4>(v);
        for (int k = first; k < 16; ++k) {
            const hn::Mask<D> inBlock = hn::Eq(block, hn::Set(d, static_cast<std::uint8_t>(k)));
            lo = hn::IfThenElse(
                inBlock, hn::TableLookupBytes(hn::LoadDup128(d, page.low.data() + 16 * k), entry),
                lo);
            hi = hn::IfThenElse(
                inBlock, hn::TableLookupBytes(hn::LoadDup128(d, page.high.data() + 16 * k), entry),
                hi);
        }
    }
    // Zips interleave within each 128-bit block; promoting each half keeps the lanes in order.
    const hn::Rebind<std::uint8_t, decltype(dw)> dh;
    const auto unit = [&](hn::Vec<decltype(dh)> l, hn::Vec<decltype(dh)> h) {
        return hn::Or(hn::PromoteTo(dw, l), hn::ShiftLeft<8>(hn::PromoteTo(dw, h)));
    };
    hn::StoreU(unit(hn::LowerHalf(dh, lo), hn::LowerHalf(dh, hi)), dw, out);
    hn::StoreU(unit(hn::UpperHalf(dh, lo), hn::UpperHalf(dh, hi)), dw, out + hn::Lanes(dw));
}

// Widens size bytes, a whole vector at a time: the units past size are written over at will.
template <class D>
HWY_INLINE void WidenBytes(D d, const std::uint8_t* bytes, std::size_t size, const PageUnits& page,
                           std::uint16_t* out)
{
    for (std::size_t i = 0; i < size; i += hn::Lanes(d))
        WidenVector(d, hn::LoadU(d, bytes + i), page, out + i);
}

// What the lanes of a window hold, as bits, lane 0 the lowest.
struct LaneBits
{
    std::uint64_t opens = 0; // a backslash, of an escape not of the byte 0 if it is one
    std::uint64_t quote = 0;
    std::uint64_t plain = 0;
    std::uint64_t hex = 0; // a hexadecimal digit
};

// The text of a vector's lanes at p: each lane's byte, or at a backslash the byte of the escape
// it may begin; what the lanes hold goes into bits from lane at on.
template <class D>
HWY_INLINE hn::Vec<D> Classify(D d, const std::uint8_t* p, LaneBits& bits, std::size_t at)
{
    const hn::RebindToSigned<D> di;
    const hn::Vec<D> v = hn::LoadU(d, p);
    // Told by the two nibbles' tables at once: text, hexadecimal digits, all the rest.
    const hn::Vec<D> kind = hn::And(
        hn::TableLookupBytes(hn::LoadDup128(d, detail::kKindOfHigh.data()), hn::ShiftRight<4>(v)),
        hn::TableLookupBytes(hn::LoadDup128(d, detail::kKindOfLow.data()),
                             hn::And(v, hn::Set(d, 0x0F))));
    const hn::Mask<D> plain =
        hn::RebindMask(d, hn::Lt(hn::BitCast(di, kind), hn::Set(di, detail::kNotText)));
    // The byte of an escape in the lane of its backslash. The high digits' values are shifted
    // as 16-bit lanes: a value spills into the lane beside it only when it is above 15, and
    // beside the backslash of an escape lie the values of its quote (7) and its low digit.
    const hn::Repartition<std::uint16_t, D> d16;
    const hn::Vec<D> escaped = hn::Or(
        hn::BitCast(d, hn::ShiftLeft<4>(hn::BitCast(d16, DigitValues(d, hn::LoadU(d, p + 2))))),
        DigitValues(d, hn::LoadU(d, p + 3)));
    const hn::Mask<D> backslash = hn::Eq(v, hn::Set(d, '\\'));
    // An escape of the byte 0 is no text of any page.
    bits.opens |= BitsOf(d, hn::AndNot(hn::Eq(escaped, hn::Zero(d)), backslash)) << at;
    bits.quote |= BitsOf(d, hn::Eq(v, hn::Set(d, '\''))) << at;
    bits.plain |= BitsOf(d, plain) << at;
    bits.hex |= BitsOf(d, hn::AndNot(hn::Eq(kind, hn::Zero(d)), plain)) << at;
    return hn::IfThenElse(backslash, escaped, v);
}

template <class D>
RtfText DecodeRtfText(D d, const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                      const PageUnits& page, std::int32_t fallback, std::uint8_t* bytes)
{
    const std::size_t n = hn::Lanes(d);
    // A window of up to four vectors whose lanes' bits fit one word: the bits' sums and the
    // branch on where the text stops are a window's, whatever its width (AVX2 on Zen 3: 89 ms
    // against 97 ms for the reader's run over 105 MiB with two vectors, not one; SSE4: 97 ms
    // against 107 with four, not two).
    const std::size_t w = n <= 16 ? 4 * n : n <= 32 ? 2 * n : n;
    const std::uint64_t lanes = w == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
    RtfText done;
    // The page's bytes of the stretch since the last \u word, bytes[from, top), widened
    // together: a stretch of Russian is three escapes to a word's one space, and its bytes are
    // far fewer than the windows that found them. They start a window's width in, so that the
    // vectors of a window with no escape can be stored as they stand wherever the lanes it has
    // still to take come out at top: the lanes before those fall on bytes widened already.
    constexpr std::size_t kWidest = 64;
    static_assert(kRtfTextSlack >= 2 * kWidest, "room for the bytes' start and a window past them");
    std::size_t from = kWidest;
    std::size_t top = from;
    const auto widenPending = [&] {
        WidenBytes(d, bytes + from, top - from, page, out + done.written);
        done.written += top - from;
        from = top;
    };
    // Windows follow one another a whole vector apart, so the next one's loads never wait for
    // this one's result; an escape that runs past a window covers up to three of the next
    // one's first lanes (`carried`).
    std::uint64_t carried = 0;
    // Fewer than four lanes leave it all to the byte loop below.
    while (n >= 4) {
        // The windows up to one whose text stops before its end. The loop calls nothing, so
        // that the vectors' constants stay in registers.
        std::size_t stop = w;
        std::uint64_t keep = 0;
        std::uint64_t other = 0;
        bool asTheyStand = false;
        // A window's lanes look three bytes past it, at an escape's digits.
        while (done.read + w + 3 <= size) {
            const std::uint8_t* p = in + done.read;
            LaneBits b;
            const hn::Vec<D> text0 = Classify(d, p, b, 0);
            hn::Vec<D> text1 = text0;
            hn::Vec<D> text2 = text0;
            hn::Vec<D> text3 = text0;
            if (w > n)
                text1 = Classify(d, p + n, b, n);
            if (w > 2 * n) {
                text2 = Classify(d, p + 2 * n, b, 2 * n);
                text3 = Classify(d, p + 3 * n, b, 3 * n);
            }
            // The three bytes past the window, for escapes begun in its last three lanes.
            const std::uint64_t h0 = detail::kHexDigit[p[w]];
            const std::uint64_t h1 = detail::kHexDigit[p[w + 1]];
            const std::uint64_t h2 = detail::kHexDigit[p[w + 2]];
            const std::uint64_t starts =
                b.opens & (b.quote >> 1 | std::uint64_t{p[w] == '\''} << (w - 1)) &
                (b.hex >> 2 | h0 << (w - 2) | h1 << (w - 1)) &
                (b.hex >> 3 | h0 << (w - 3) | h1 << (w - 2) | h2 << (w - 1));
            // An escape's three bytes after the backslash are no characters of their own. No
            // escape starts inside another: those bytes are a quote and two digits.
            const std::uint64_t inside =
                ((starts << 1 | starts << 2 | starts << 3) & lanes) | carried;
            keep = (b.plain & ~inside) | starts;
            other = ~(keep | inside) & lanes;
            // Where the text stops; an escape begun before it also ends before it, for its
            // bytes are inside and so no other.
            stop = other ? static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(other)) : w;
            const std::uint64_t kept = stop == 64 ? keep : keep & ((std::uint64_t{1} << stop) - 1);
            // With no escape the text is the window's bytes as they stand, as in nearly every
            // window of a paragraph in English: its vectors are stored whole, not shuffled (96 ms
            // against 106 in the reader's run over 105 MiB).
            asTheyStand = (starts | carried) == 0;
            if (asTheyStand) {
                hn::StoreU(text0, d, bytes + top);
                if (w > n)
                    hn::StoreU(text1, d, bytes + top + n);
                if (w > 2 * n) {
                    hn::StoreU(text2, d, bytes + top + 2 * n);
                    hn::StoreU(text3, d, bytes + top + 3 * n);
                }
            } else {
                std::uint8_t keptBytes[8];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                std::memcpy(keptBytes, &kept, sizeof kept);
#else
                for (int i = 0; i < 8; ++i)
                    keptBytes[i] = static_cast<std::uint8_t>(kept >> (8 * i));
#endif
                const auto keptBefore = [&](std::size_t lane) {
                    return hwy::PopCount(kept & ((std::uint64_t{1} << lane) - 1));
                };
                StoreKept(d, text0, keptBytes, bytes + top);
                if (w > n)
                    StoreKept(d, text1, keptBytes + n / 8, bytes + top + keptBefore(n));
                if (w > 2 * n) {
                    StoreKept(d, text2, keptBytes + 2 * n / 8, bytes + top + keptBefore(2 * n));
                    StoreKept(d, text3, keptBytes + 3 * n / 8, bytes + top + keptBefore(3 * n));
                }
            }
            top += static_cast<std::size_t>(hwy::PopCount(kept));
            if (stop < w)
                break;
            // Escapes in the last three lanes: one in lane w - 3 covers the next window's lane
            // 0, in w - 2 lanes 0 and 1, in w - 1 lanes 0 to 2.
            const std::uint64_t last = starts >> (w - 3);
            carried =
                (last != 0 ? 1u : 0u) | ((last & 6) != 0 ? 2u : 0u) | ((last & 4) != 0 ? 4u : 0u);
            done.read += w;
        }
        if (stop == w)
            break;
        // A \u word where the text stops; a window of bytes as they stand goes on after it from
        // the same bits, its bytes loaded again, and the windows after the window.
        for (;;) {
            std::size_t next = 0;
            const char32_t code = UnicodeWordAt(in, size, done.read + stop, fallback, next);
            widenPending();
            if (code == 0) {
                done.read += stop;
                return done;
            }
            done.written += PutUnits(code, out + done.written);
            const std::size_t at = next - done.read;
            if (!asTheyStand || at >= w) {
                done.read = next;
                break;
            }
            const std::uint64_t ahead = other & ~std::uint64_t{0} << at;
            stop = ahead ? static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(ahead)) : w;
            const std::uint64_t kept =
                keep & ~std::uint64_t{0} << at &
                (stop == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << stop) - 1);
            // Stored where the lanes from `at` on come out at top; those before fall on bytes
            // widened already.
            for (std::size_t i = 0; i < w; i += n)
                hn::StoreU(hn::LoadU(d, in + done.read + i), d, bytes + top - at + i);
            top += static_cast<std::size_t>(hwy::PopCount(kept));
            if (stop == w) {
                done.read += w;
                break;
            }
        }
        carried = 0;
    }
    // The rest of an escape the last window began.
    done.read += static_cast<std::size_t>(hwy::PopCount(carried));
    widenPending();
    // The last bytes one at a time.
    return DecodeByteByByte(in, size, out, page, fallback, done);
}

RtfText DecodeRtfTextOnTarget(const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                              const PageUnits& page, std::int32_t fallback, std::uint8_t* bytes)
{
    return DecodeRtfText(hn::CappedTag<std::uint8_t, 64>(), in, size, out, page, fallback, bytes);
}
#endif

} // namespace documents::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "text/kernel/Units.h"

namespace documents {

HWY_EXPORT(DecodeRtfTextOnTarget);

RtfText decodeRtfText(const unsigned char* in, std::size_t size, char16_t* out,
                      const PageUnits& page, std::int32_t fallback, unsigned char* bytes)
{
    return HWY_DYNAMIC_DISPATCH(DecodeRtfTextOnTarget)(in, size, text::asUnits(out), page, fallback,
                                                       bytes);
}

} // namespace documents

#endif // HWY_ONCE
