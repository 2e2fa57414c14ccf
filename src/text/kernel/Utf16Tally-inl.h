// The UTF-16 tally: line breaks, spaces, surrogate pairs and NULs. Per-target include guard.
#if defined(TEXT_KERNEL_UTF16_TALLY_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TEXT_KERNEL_UTF16_TALLY_INL_H_
#undef TEXT_KERNEL_UTF16_TALLY_INL_H_
#else
#define TEXT_KERNEL_UTF16_TALLY_INL_H_
#endif

#include "text/Kernel.h"
#include "text/kernel/Lanes-inl.h"

#include <algorithm>
#include <hwy/cache_control.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Fills a partial last vector: a letter is no break, space, surrogate or NUL.
inline constexpr std::uint16_t kPlainUnit = 'x';

// The longest batch of 16-bit lane counts, well before any counter could wrap.
inline constexpr std::size_t kMaxUnitVectors = 4096;

// Pairs where a high surrogate (D800..DBFF) is followed by a low one (DC00..DFFF). Each vector
// is read with the units one place after its own, all inside the piece.
template <class D> std::uint64_t CountPairs(D d, const std::uint16_t* data, std::size_t size)
{
    const std::size_t n = hn::Lanes(d);
    const hn::Vec<D> kind = hn::Set(d, 0xFC00); // all but the ten bits a surrogate carries
    const hn::Vec<D> high = hn::Set(d, 0xD800);
    const hn::Vec<D> low = hn::Set(d, 0xDC00);
    std::uint64_t pairs = 0;
    PaddedTail<std::uint16_t> units, nextUnits;
    for (std::size_t i = 0; i < size;) {
        // The last vector reads at most size - i units; the units after them are one fewer.
        const bool partial = size - i <= n;
        const std::size_t vectors = partial ? 1 : std::min((size - i - 1) / n, kMaxUnitVectors);
        const std::uint16_t* p = partial ? units.fill(data + i, size - i, kPlainUnit) : data + i;
        const std::uint16_t* next =
            partial ? nextUnits.fill(data + i + 1, size - i - 1, kPlainUnit) : data + i + 1;
        hn::Vec<D> counters = hn::Zero(d);
        for (std::size_t s = 0; s < vectors; ++s, p += n, next += n) {
            const auto isHigh = hn::Eq(hn::And(hn::LoadU(d, p), kind), high);
            const auto isLow = hn::Eq(hn::And(hn::LoadU(d, next), kind), low);
            counters = CountIf(d, counters, hn::And(isHigh, isLow));
        }
        pairs += SumOfLanesSlowly(d, counters);
        i += partial ? size - i : vectors * n;
    }
    return pairs;
}

// A clipboard text lies in main memory, not in a cache as a file block just read does: asking
// for it well ahead keeps enough of it on the way. Past the end is harmless. Two pages ahead,
// as the hardware prefetchers stop at each page's edge; the distance is chosen by `make bench`'s
// run_clipboard_ms and ratio_clipboard_vs_memory_read (`quorvix_bench --only clipboard`).
inline constexpr std::size_t kPrefetchUnits = 4096;

template <class D> Utf16Tally TallyUtf16(D d, const std::uint16_t* data, std::size_t size)
{
    const std::size_t n = hn::Lanes(d);
    const hn::Vec<D> lf = hn::Set(d, '\n');
    const hn::Vec<D> cr = hn::Set(d, '\r');
    const hn::Vec<D> space = hn::Set(d, ' ');
    const hn::Vec<D> surrogateBase = hn::Set(d, 0xD800);
    // The least unit, and the least unit xor D800 (below 0x800 for a surrogate): one minimum
    // each tells whether a NUL or a surrogate occurs.
    hn::Vec<D> least = hn::Set(d, 0xFFFF), leastFromSurrogates = least;
    Utf16Tally t;
    PaddedTail<std::uint16_t> tail;
    for (std::size_t i = 0; i < size;) {
        const bool partial = size - i < n;
        const std::size_t vectors = partial ? 1 : std::min((size - i) / n, kMaxUnitVectors);
        const std::uint16_t* p = partial ? tail.fill(data + i, size - i, kPlainUnit) : data + i;
        hn::Vec<D> breaks = hn::Zero(d), spaces = breaks;
        for (std::size_t s = 0; s < vectors; ++s, p += n) {
            hwy::Prefetch(p + kPrefetchUnits);
            const hn::Vec<D> v = hn::LoadU(d, p);
            breaks = CountIf(d, breaks, hn::Or(hn::Eq(v, lf), hn::Eq(v, cr)));
            spaces = CountIf(d, spaces, hn::Eq(v, space));
            least = hn::Min(least, v);
            leastFromSurrogates = hn::Min(leastFromSurrogates, hn::Xor(v, surrogateBase));
        }
        t.breaks += SumOfLanesSlowly(d, breaks);
        t.space += SumOfLanesSlowly(d, spaces);
        i += partial ? size - i : vectors * n;
    }
    t.nul = !hn::AllFalse(d, hn::Eq(least, hn::Zero(d)));
    // Surrogates are rare in real text: only a piece that holds one has its pairs counted.
    if (!hn::AllFalse(d, hn::Lt(leastFromSurrogates, hn::Set(d, 0x800))))
        t.pairs = CountPairs(d, data, size);
    return t;
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // TEXT_KERNEL_UTF16_TALLY_INL_H_
