// The UTF-8 check over a piece's whole vectors, which the validator takes up at a sequence
// boundary.
#ifndef TEXT_KERNEL_UTF8_CHECK_RESULT_
#define TEXT_KERNEL_UTF8_CHECK_RESULT_
#include <cstddef>
#include <cstdint>

namespace text::kernel {
// What the check returns for a piece that holds an error.
inline constexpr std::size_t kUtf8Broken = SIZE_MAX;
} // namespace text::kernel
#endif

// Per-target include guard.
#if defined(TEXT_KERNEL_UTF8_CHECK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TEXT_KERNEL_UTF8_CHECK_INL_H_
#undef TEXT_KERNEL_UTF8_CHECK_INL_H_
#else
#define TEXT_KERNEL_UTF8_CHECK_INL_H_
#endif

#include "text/kernel/Lanes-inl.h"

#include <cstring>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Every error among whole sequences shows in byte pairs and triples alone: three 16-entry
// tables classify the previous byte's high and low nibble and the current byte's high nibble,
// and an error is a class all three agree on. Bytes that must be the second or third
// continuation of a longer sequence are checked apart.
namespace utf8 {
// clang-format off
inline constexpr std::uint8_t kTooShort     = 1 << 0; // a lead or ASCII where a continuation belongs
inline constexpr std::uint8_t kTooLong      = 1 << 1; // a continuation after ASCII
inline constexpr std::uint8_t kOverlong3    = 1 << 2; // E0 80..9F
inline constexpr std::uint8_t kTooLarge     = 1 << 3; // F4 90..BF, F5..FF 90..BF
inline constexpr std::uint8_t kSurrogate    = 1 << 4; // ED A0..BF
inline constexpr std::uint8_t kOverlong2    = 1 << 5; // C0, C1
// Nine classes in eight bits: these two share one. A bit stands for every triple its three
// tables' entries cross, and this one's cross (a lead's high nibble F, its low nibble 0 or
// 5..F, then 8) is exactly the two classes together: F1..F4 80..8F, which is valid, lacks it
// as the low nibbles 1..4 do. The check asks only whether some class agrees, never which.
inline constexpr std::uint8_t kTooLarge1000 = 1 << 6; // F5..FF 80..8F
inline constexpr std::uint8_t kOverlong4    = 1 << 6; // F0 80..8F
inline constexpr std::uint8_t kTwoConts     = 1 << 7; // a continuation after a continuation
inline constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
inline constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
inline constexpr std::uint8_t kCont1000 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
inline constexpr std::uint8_t kCont1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
inline constexpr std::uint8_t kCont101  = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;

// By the previous byte's high nibble.
alignas(16) inline constexpr std::uint8_t kByte1High[16] = {
    kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong, kTooLong, kTooLong, kTooLong, // 0..7
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                         // 8..B
    kTooShort | kOverlong2,                                                             // C
    kTooShort,                                                                          // D
    kTooShort | kOverlong3 | kSurrogate,                                                // E
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,                                 // F
};
// By the previous byte's low nibble.
alignas(16) inline constexpr std::uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, // 0
    kCarry | kOverlong2,                           // 1
    kCarry,                                        // 2
    kCarry,                                        // 3
    kCarry | kTooLarge,                            // 4
    kLarge,                                        // 5
    kLarge,                                        // 6
    kLarge,                                        // 7
    kLarge,                                        // 8
    kLarge,                                        // 9
    kLarge,                                        // A
    kLarge,                                        // B
    kLarge,                                        // C
    kLarge | kSurrogate,                           // D
    kLarge,                                        // E
    kLarge,                                        // F
};
// By the current byte's high nibble.
alignas(16) inline constexpr std::uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, // 0..7
    kCont1000, kCont1001, kCont101,  kCont101,                                              // 8..B
    kTooShort, kTooShort, kTooShort, kTooShort,                                             // C..F
};
// clang-format on
} // namespace utf8

// The lanes of v that are in error, given the bytes one, two and three places before each.
template <class D>
HWY_INLINE hn::Vec<D> Utf8Errors(D d, hn::Vec<D> v, hn::Vec<D> prev1, hn::Vec<D> prev2,
                                 hn::Vec<D> prev3)
{
    const hn::Vec<D> byte1High = hn::LoadDup128(d, utf8::kByte1High);
    const hn::Vec<D> byte1Low = hn::LoadDup128(d, utf8::kByte1Low);
    const hn::Vec<D> byte2High = hn::LoadDup128(d, utf8::kByte2High);
    const hn::Vec<D> special =
        hn::And(hn::And(hn::TableLookupBytes(byte1High, hn::ShiftRight<4>(prev1)),
                        hn::TableLookupBytes(byte1Low, hn::And(prev1, hn::Set(d, 0x0F)))),
                hn::TableLookupBytes(byte2High, hn::ShiftRight<4>(v)));
    // Past E0 two places back, or past F0 three places back, v must be a continuation.
    const hn::Vec<D> third = hn::SaturatedSub(prev2, hn::Set(d, 0xE0 - 0x80));
    const hn::Vec<D> fourth = hn::SaturatedSub(prev3, hn::Set(d, 0xF0 - 0x80));
    const hn::Vec<D> must23 = hn::And(hn::Or(third, fourth), hn::Set(d, 0x80));
    return hn::Xor(must23, special);
}

// Lead bytes C2..DF, moved to 0x80..0x9D: the least bytes as signed ones.
template <class D> HWY_INLINE hn::Mask<D> IsTwoByteLead(D d, hn::Vec<D> v)
{
    const hn::RebindToSigned<D> di;
    return hn::RebindMask(d, hn::Lt(hn::BitCast(di, hn::Add(v, hn::Set(d, 0xBE))),
                                    hn::Set(di, -128 + 0xDF - 0xC2 + 1)));
}

// The full check of the vector at data, added to error. True when the vector's last three
// bytes hold a lead other than C2..DF, whose error or sequence the next vector's bytes finish.
// Inlined: a call would keep the quick checks' error vector in memory across it, which
// `make bench` shows in ratio_run_vs_raw_utf8_avx2.
template <class D> HWY_INLINE bool FullCheck(D d, const std::uint8_t* data, hn::Vec<D>& error)
{
    const hn::Vec<D> v = hn::LoadU(d, data);
    error = hn::Or(error, Utf8Errors(d, v, hn::LoadU(d, data - 1), hn::LoadU(d, data - 2),
                                     hn::LoadU(d, data - 3)));
    const hn::Mask<D> otherLead = hn::AndNot(IsTwoByteLead(d, v), hn::Gt(v, hn::Set(d, 0xBF)));
    return !hn::AllFalse(d, hn::And(otherLead, hn::Not(hn::FirstN(d, hn::Lanes(d) - 3))));
}

// Most text past ASCII is written in two-byte sequences (Cyrillic, Greek, accented Latin).
// Where a vector and the three bytes before it hold no longer sequence's lead (E0..FF) and no
// overlong lead (C0, C1), a byte must be a continuation exactly when the one before it leads a
// two-byte sequence (C2..DF): such vectors are checked by that alone.
#if HWY_TARGET <= HWY_AVX2
// From AVX2 on, the comparisons give bit masks cheaply (one to a vector), and those shift
// across the whole vector: the bytes before each come from the masks, and each vector is
// loaded once, where the other targets load each vector again one byte on. Below AVX2 the
// masks cost more than the second load saves. `make bench` shows the choice in
// run_utf8_gib_per_s and ratio_run_vs_raw_utf8_<target> for each target
// (`quorvix_bench --only utf8 --target sse4`).

template <class D> HWY_INLINE std::uint64_t LaneBits(D d, hn::Mask<D> m)
{
    std::uint64_t bits = 0;
    hn::StoreMaskBits(d, m, reinterpret_cast<std::uint8_t*>(&bits)); // x86: little-endian
    return bits;
}

template <class D>
std::size_t CheckVectors(D d, const std::uint8_t* data, std::size_t size, hn::Vec<D>& error,
                         bool longTail)
{
    const std::size_t n = hn::Lanes(d);
    static_assert(hn::MaxLanes(D()) <= 64);
    const std::uint64_t lanes = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    const hn::RebindToSigned<D> di;
    std::uint64_t twoByteError = 0;
    // Whether the vector before ends in a two-byte lead.
    std::uint64_t leadBefore = LaneBits(d, IsTwoByteLead(d, hn::LoadU(d, data - n))) >> (n - 1);
    std::size_t i = 0;
    for (; size - i >= n; i += n) {
        const hn::Vec<D> v = hn::LoadU(d, data + i);
        const std::uint64_t high =
            LaneBits(d, hn::RebindMask(d, hn::Lt(hn::BitCast(di, v), hn::Zero(di))));
        if ((high | leadBefore | longTail) == 0)
            continue; // ASCII, and nothing open before it
        const std::uint64_t continuation = LaneBits(d, IsContinuation(d, v));
        const std::uint64_t twoByteLead = LaneBits(d, IsTwoByteLead(d, v));
        const bool otherLead = (high & ~continuation & ~twoByteLead) != 0;
        if (!otherLead && !longTail)
            twoByteError |= (continuation ^ (twoByteLead << 1 | leadBefore)) & lanes;
        else
            longTail = FullCheck(d, data + i, error);
        leadBefore = twoByteLead >> (n - 1);
    }
    if (twoByteError != 0)
        error = hn::Set(d, 1);
    return i;
}
#else
template <class D>
std::size_t CheckVectors(D d, const std::uint8_t* data, std::size_t size, hn::Vec<D>& error,
                         bool longTail)
{
    const std::size_t n = hn::Lanes(d);
    const hn::Vec<D> lastTwoByteLead = hn::Set(d, 0xDF);
    const hn::Vec<D> overlongToLeast = hn::Set(d, 0xC0); // C0, C1 to 0x80, 0x81
    const hn::RebindToSigned<D> di;
    hn::Mask<D> twoByteError = hn::FirstN(d, 0);
    std::size_t i = 0;
    for (; size - i >= n; i += n) {
        const hn::Vec<D> v = hn::LoadU(d, data + i);
        const hn::Vec<D> prev1 = hn::LoadU(d, data + i - 1);
        if (!longTail) {
            if (!AnyTopBit(d, hn::Or(v, prev1)))
                continue; // ASCII, and nothing open before it
            const auto overlongLead = hn::RebindMask(
                d, hn::Lt(hn::BitCast(di, hn::Add(v, overlongToLeast)), hn::Set(di, -126)));
            if (hn::AllFalse(d, hn::Or(hn::Gt(v, lastTwoByteLead), overlongLead))) {
                twoByteError =
                    hn::Or(twoByteError, hn::Xor(IsContinuation(d, v), IsTwoByteLead(d, prev1)));
                continue;
            }
        }
        longTail = FullCheck(d, data + i, error);
    }
    error = hn::Or(error, hn::VecFromMask(d, twoByteError));
    return i;
}
#endif

// How many bytes from data on, in whole vectors, hold no error, read as starting right after a
// complete sequence: a sequence cut at their end is no error here. kUtf8Broken for an error.
template <class D> std::size_t CheckUtf8(D d, const std::uint8_t* data, std::size_t size)
{
#if HWY_TARGET == HWY_SCALAR
    // One lane holds no table to look bytes up in: the validator's own byte loop does it all.
    (void)d;
    (void)data;
    (void)size;
    return 0;
#else
    const std::size_t n = hn::Lanes(d);
    if (size < n)
        return 0;
    // Each vector reads the bytes before it with overlapping loads; before the first lies
    // nothing open, which reads as ASCII.
    std::uint8_t head[3 + HWY_MAX_BYTES] = {};
    std::memcpy(head + 3, data, n);
    hn::Vec<D> error = hn::Zero(d);
    const bool longTail = FullCheck(d, head + 3, error);
    const std::size_t checked = n + CheckVectors(d, data + n, size - n, error, longTail);
    return hn::AllTrue(d, hn::Eq(error, hn::Zero(d))) ? checked : kernel::kUtf8Broken;
#endif
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // TEXT_KERNEL_UTF8_CHECK_INL_H_
