// The text tally: line breaks, spaces and UTF-8 continuation bytes up to the first end mark,
// in one pass that finds the mark too. Per-target include guard.
#if defined(TEXT_KERNEL_TEXT_TALLY_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TEXT_KERNEL_TEXT_TALLY_INL_H_
#undef TEXT_KERNEL_TEXT_TALLY_INL_H_
#else
#define TEXT_KERNEL_TEXT_TALLY_INL_H_
#endif

#include "text/Kernel.h"
#include "text/kernel/Lanes-inl.h"

#include <algorithm>
#include <hwy/contrib/algo/find-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// What a batch gave, and whether a byte in it asks for a closer look: an end mark, or with
// merged flags a byte past ASCII too.
struct Batch
{
    ByteTally tally;
    bool flagged = false;
};

#if HWY_TARGET == HWY_AVX3_DL
// One VBMI byte permute classifies every byte below 0x40, which holds all the bytes the tally
// tells apart: a space adds 1 to the low nibble of a lane counter, a line break 16 to its high
// nibble, and the end mark sets the top bit of a flag. Bytes from 0x3F ('?', weight 0) up are
// looked up as 0x3F: an unsigned minimum costs less than a compare into a mask. A minimum, a
// permute and an add a vector take the place of four compares and three counter updates; on a
// processor with AVX3_DL, `make bench` shows it in run_ascii_gib_per_s, run_cp1251_gib_per_s and
// run_utf8_gib_per_s against the same figures with the compares below. Highway 1.0.3 has no
// 64-entry byte lookup, hence the intrinsic.
inline constexpr bool kFlagsMerge = true;
alignas(64) inline constexpr std::uint8_t kTextWeights[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x10, 0, 0, // '\n', '\r'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0,    0, 0, // end mark
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,    0, 0, // ' '
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,    0, 0,
};
static_assert(kTextWeights[0x3F] == 0);
inline constexpr std::size_t kMaxNibbleVectors = 15; // before a nibble counter carries

// Merged keeps one flag for "past ASCII or end mark", one instruction less for text expected
// to be ASCII; the caller tells the two apart when it is set.
template <bool kContinuation, bool kMerged, class D>
HWY_INLINE Batch TallyBatch(D d, const std::uint8_t* data, std::size_t vectors)
{
    const hn::Vec<D> weights = hn::Load(d, kTextWeights);
    const hn::Vec<D> lastIndex = hn::Set(d, 0x3F);
    const hn::Vec<D> lowNibble = hn::Set(d, 0x0F);
    hn::Vec<D> spaces = hn::Zero(d), breaks = spaces, continuation = spaces, flags = spaces,
               seen = spaces;
    for (std::size_t s = 0; s < vectors;) {
        const std::size_t end = s + std::min(vectors - s, kMaxNibbleVectors);
        hn::Vec<D> nibbles = hn::Zero(d);
        for (; s < end; ++s, data += hn::Lanes(d)) {
            const hn::Vec<D> v = hn::LoadU(d, data);
            // The masked form with every byte kept: the plain one trips a false
            // "uninitialized" warning in GCC 12.
            const hn::Vec<D> w{_mm512_maskz_permutexvar_epi8(
                ~__mmask64{0}, hn::Min(v, lastIndex).raw, weights.raw)};
            nibbles = hn::Add(nibbles, w);
            if constexpr (kContinuation)
                continuation = CountIf(d, continuation, IsContinuation(d, v));
            if constexpr (kMerged) {
                flags = hn::Or3(flags, v, w);
            } else {
                flags = hn::Or(flags, w);
                seen = hn::Or(seen, v);
            }
        }
        spaces = hn::Add(spaces, hn::And(nibbles, lowNibble));
        breaks = hn::Add(breaks, hn::ShiftRight<4>(nibbles));
    }
    Batch r;
    r.tally.space = SumOfBytes(d, spaces);
    r.tally.breaks = SumOfBytes(d, breaks);
    if constexpr (kContinuation)
        r.tally.continuation = SumOfBytes(d, continuation);
    if constexpr (!kMerged)
        r.tally.nonAscii = AnyTopBit(d, seen);
    r.flagged = AnyTopBit(d, flags);
    return r;
}
#else
inline constexpr bool kFlagsMerge = false;

template <bool kContinuation, bool, class D>
HWY_INLINE Batch TallyBatch(D d, const std::uint8_t* data, std::size_t vectors)
{
    const hn::Vec<D> lf = hn::Set(d, '\n');
    const hn::Vec<D> cr = hn::Set(d, '\r');
    const hn::Vec<D> space = hn::Set(d, ' ');
    const hn::Vec<D> mark = hn::Set(d, kEndMark);
    hn::Vec<D> breaks = hn::Zero(d), spaces = breaks, continuation = breaks, marks = breaks,
               seen = breaks;
    for (std::size_t s = 0; s < vectors; ++s, data += hn::Lanes(d)) {
        const hn::Vec<D> v = hn::LoadU(d, data);
        breaks = CountIf(d, breaks, hn::Or(hn::Eq(v, lf), hn::Eq(v, cr)));
        spaces = CountIf(d, spaces, hn::Eq(v, space));
        if constexpr (kContinuation)
            continuation = CountIf(d, continuation, IsContinuation(d, v));
        marks = hn::Or(marks, hn::VecFromMask(d, hn::Eq(v, mark)));
        seen = hn::Or(seen, v);
    }
    Batch r;
    r.tally.breaks = SumOfBytes(d, breaks);
    r.tally.space = SumOfBytes(d, spaces);
    if constexpr (kContinuation)
        r.tally.continuation = SumOfBytes(d, continuation);
    r.tally.nonAscii = AnyTopBit(d, seen);
    r.flagged = AnyTopBit(d, marks);
    return r;
}
#endif

template <class D> std::uint64_t CountContinuation(D d, const std::uint8_t* data, std::size_t size)
{
    const std::size_t n = hn::Lanes(d);
    std::uint64_t total = 0;
    PaddedTail<std::uint8_t> tail;
    for (std::size_t i = 0; i < size;) {
        const bool partial = size - i < n;
        const std::size_t vectors = partial ? 1 : std::min((size - i) / n, kMaxByteVectors);
        // Zero bytes are no continuation bytes.
        const std::uint8_t* p = partial ? tail.fill(data + i, size - i, 0) : data + i;
        hn::Vec<D> counters = hn::Zero(d);
        for (std::size_t s = 0; s < vectors; ++s, p += n)
            counters = CountIf(d, counters, IsContinuation(d, hn::LoadU(d, p)));
        total += SumOfBytes(d, counters);
        i += partial ? size - i : vectors * n;
    }
    return total;
}

template <class D>
TextTally TallyText(D d, const std::uint8_t* data, std::size_t size, Continuation continuation)
{
    const std::size_t n = hn::Lanes(d);
    ByteTally t;
    // Text expected to stay ASCII shares one flag for both reasons to look closer, until it
    // leaves ASCII; its continuation bytes are then counted in a second pass over what is
    // still in cache.
    bool merged = kFlagsMerge && continuation == Continuation::IfNonAscii;
    PaddedTail<std::uint8_t> tail;
    std::size_t length = 0;
    while (length < size) {
        const std::size_t left = size - length;
        const bool partial = left < n;
        const std::size_t vectors = partial ? 1 : std::min(left / n, kMaxByteVectors);
        const std::size_t bytes = partial ? left : vectors * n;
        // Zero bytes count as nothing and flag nothing.
        const std::uint8_t* p = partial ? tail.fill(data + length, left, 0) : data + length;
        Batch r = continuation == Continuation::Always ? TallyBatch<true, false>(d, p, vectors)
                  : merged                             ? TallyBatch<false, true>(d, p, vectors)
                                                       : TallyBatch<false, false>(d, p, vectors);
        if (r.flagged) {
            const std::size_t mark = hn::Find(d, kEndMark, data + length, bytes);
            if (mark < bytes) {
                // The batch's counts run past the mark: the bytes of the batch before it, which
                // hold no mark, are tallied anew.
                const Continuation again = continuation == Continuation::Always
                                               ? Continuation::Always
                                               : Continuation::Never;
                t += TallyText(d, data + length, mark, again).tally;
                length += mark;
                break;
            }
            r.tally.nonAscii = true; // merged, and no mark: a byte past ASCII set the flag
        }
        t += r.tally;
        merged = merged && !t.nonAscii;
        length += bytes;
    }
    if (continuation == Continuation::IfNonAscii && t.nonAscii)
        t.continuation = CountContinuation(d, data, length);
    return {t, length};
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // TEXT_KERNEL_TEXT_TALLY_INL_H_
