// The UTF-16 tally: line breaks, spaces, surrogate pairs and NULs. Per-target include guard.
#if defined(COUNT_KERNEL_UTF16_TALLY_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef COUNT_KERNEL_UTF16_TALLY_INL_H_
#undef COUNT_KERNEL_UTF16_TALLY_INL_H_
#else
#define COUNT_KERNEL_UTF16_TALLY_INL_H_
#endif

#include "count/Kernel.h"
#include "count/kernel/Lanes-inl.h"

#include <algorithm>
#include <hwy/cache_control.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace count::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Fills a partial last vector: a letter is no break, space, surrogate or NUL.
inline constexpr std::uint16_t kPlainUnit = 'x';

// Steps between widenings of the 16-bit lane counters, well before any could wrap.
inline constexpr std::size_t kMaxUnitSteps = 4096;

// Pairs where a high surrogate (D800..DBFF) is followed by a low one (DC00..DFFF). Each step
// also reads the unit after its own, inside the stretch.
template <class D> std::uint64_t CountPairs(D d, const std::uint16_t* data, std::size_t size)
{
    const std::size_t n = hn::Lanes(d);
    const hn::Vec<D> kind = hn::Set(d, 0xFC00); // all but the ten bits a surrogate carries
    const hn::Vec<D> high = hn::Set(d, 0xD800);
    const hn::Vec<D> low = hn::Set(d, 0xDC00);
    std::uint64_t pairs = 0;
    PaddedTail<std::uint16_t> units, nextUnits;
    for (std::size_t i = 0; i < size;) {
        // The last step reads at most size - i units; its next ones are one fewer.
        const bool partial = size - i <= n;
        const std::size_t steps = partial ? 1 : std::min((size - i - 1) / n, kMaxUnitSteps);
        const std::uint16_t* p = partial ? units.fill(data + i, size - i, kPlainUnit) : data + i;
        const std::uint16_t* next =
            partial ? nextUnits.fill(data + i + 1, size - i - 1, kPlainUnit) : data + i + 1;
        hn::Vec<D> counters = hn::Zero(d);
        for (std::size_t s = 0; s < steps; ++s, p += n, next += n) {
            const auto isHigh = hn::Eq(hn::And(hn::LoadU(d, p), kind), high);
            const auto isLow = hn::Eq(hn::And(hn::LoadU(d, next), kind), low);
            counters = CountIf(d, counters, hn::And(isHigh, isLow));
        }
        pairs += SumOfLanesSlowly(d, counters);
        i += partial ? size - i : steps * n;
    }
    return pairs;
}

// A clipboard text lies in main memory, not in a cache as a file block just read does: asking
// for it well ahead keeps enough of it on the way. Past the end is harmless. Two pages ahead:
// on this project's Zen 4 machine a 64 Mi-unit text took a median of 2.1–2.9 ms to count on
// two threads, against 3.2–3.4 ms half a page ahead and 2.4 ms four pages ahead (the hardware
// prefetchers stop at each page's edge).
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
        const std::size_t steps = partial ? 1 : std::min((size - i) / n, kMaxUnitSteps);
        const std::uint16_t* p = partial ? tail.fill(data + i, size - i, kPlainUnit) : data + i;
        hn::Vec<D> breaks = hn::Zero(d), spaces = breaks;
        for (std::size_t s = 0; s < steps; ++s, p += n) {
            hwy::Prefetch(p + kPrefetchUnits);
            const hn::Vec<D> v = hn::LoadU(d, p);
            breaks = CountIf(d, breaks, hn::Or(hn::Eq(v, lf), hn::Eq(v, cr)));
            spaces = CountIf(d, spaces, hn::Eq(v, space));
            least = hn::Min(least, v);
            leastFromSurrogates = hn::Min(leastFromSurrogates, hn::Xor(v, surrogateBase));
        }
        t.breaks += SumOfLanesSlowly(d, breaks);
        t.space += SumOfLanesSlowly(d, spaces);
        i += partial ? size - i : steps * n;
    }
    t.nul = !hn::AllFalse(d, hn::Eq(least, hn::Zero(d)));
    // Surrogates are rare in real text: only a stretch that holds one has its pairs counted.
    if (!hn::AllFalse(d, hn::Lt(leastFromSurrogates, hn::Set(d, 0x800))))
        t.pairs = CountPairs(d, data, size);
    return t;
}

} // namespace count::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // COUNT_KERNEL_UTF16_TALLY_INL_H_
