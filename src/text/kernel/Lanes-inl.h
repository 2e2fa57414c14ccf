// Lane counters and tails, shared by the kernels. Their words: a piece is the range one call is
// given; a batch is the whole vectors counted into lane counters before those are widened into
// the totals; the tail is a piece's last, partial vector. Per-target include guard, as
// Highway's own -inl.h headers have: each target's pass through a kernel source includes this
// anew.
#if defined(TEXT_KERNEL_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TEXT_KERNEL_LANES_INL_H_
#undef TEXT_KERNEL_LANES_INL_H_
#else
#define TEXT_KERNEL_LANES_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A lane counter of 8 bits wraps after 255 vectors: the longest batch of byte counts.
inline constexpr std::size_t kMaxByteVectors = 255;

// Adds one to each counter whose lane is true: a true lane as a vector is all ones, that is -1.
template <class D> HWY_INLINE hn::Vec<D> CountIf(D d, hn::Vec<D> counters, hn::Mask<D> lanes)
{
    return hn::Sub(counters, hn::VecFromMask(d, lanes));
}

template <class D> HWY_INLINE std::uint64_t SumOfBytes(D, hn::Vec<D> bytes)
{
    const hn::Repartition<std::uint64_t, D> d64;
    return hn::GetLane(hn::SumOfLanes(d64, hn::SumsOf8(bytes)));
}

// The sum of any lanes. For counters widened rarely: a one-lane target has no wider lanes to
// widen them into.
template <class D> HWY_INLINE std::uint64_t SumOfLanesSlowly(D d, hn::Vec<D> v)
{
    HWY_ALIGN hn::TFromD<D> lanes[HWY_MAX_BYTES / sizeof(hn::TFromD<D>)];
    hn::Store(v, d, lanes);
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < hn::Lanes(d); ++k)
        total += lanes[k];
    return total;
}

// As signed bytes, continuation bytes 0x80..0xBF are exactly those below -64.
template <class D> HWY_INLINE hn::Mask<D> IsContinuation(D d, hn::Vec<D> v)
{
    const hn::RebindToSigned<D> di;
    return hn::RebindMask(d, hn::Lt(hn::BitCast(di, v), hn::Set(di, -64)));
}

// True when any byte has its top bit set: a byte past ASCII, or a flag.
template <class D> HWY_INLINE bool AnyTopBit(D, hn::Vec<D> bytes)
{
    const hn::RebindToSigned<D> di;
    return !hn::AllFalse(di, hn::Lt(hn::BitCast(di, bytes), hn::Zero(di)));
}

// Holds a piece's tail, filled up with a value every tally ignores, so it goes through the same
// vector code as the whole vectors. Reading past the piece instead would fault where no masked
// load exists.
template <typename T> class PaddedTail
{
public:
    const T* fill(const T* data, std::size_t count, T filler)
    {
        for (T& lane : m_lanes)
            lane = filler;
        std::memcpy(m_lanes, data, count * sizeof(T));
        return m_lanes;
    }

private:
    HWY_ALIGN T m_lanes[HWY_MAX_BYTES / sizeof(T)];
};

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // TEXT_KERNEL_LANES_INL_H_
