// Bytes of a one-byte code page widened to UTF-16 through the page's table, compiled once per
// target, and its entry point. An RTF document's text is mostly such bytes, escaped or not.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/kernel/WidenPage.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "count/Kernel.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace count::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One byte's unit: ASCII as it stands, the upper half from the table.
inline std::uint16_t WidenOne(std::uint8_t b, const PageUpperHalf& page)
{
    return b < 0x80 ? b : static_cast<std::uint16_t>(page.low[b - 0x80] | page.high[b - 0x80] << 8);
}

#if HWY_TARGET == HWY_SCALAR
// One lane holds no table to look bytes up in.
void WidenPageOnTarget(const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                       const PageUpperHalf& page)
{
    for (std::size_t i = 0; i < size; ++i)
        out[i] = WidenOne(in[i], page);
}
#else
// The units of the vector of bytes v: each of its sixteen-byte blocks looks the low and high
// bytes of its units up in the table's eight blocks of sixteen (a byte's high nibble picks the
// block, its low nibble the entry), ASCII lanes keeping their byte and a high byte of 0. The
// table's blocks are loaded where they are used: SVE's vectors have no size, so they cannot be
// kept in an array, and the loads hit the first-level cache.
template <class D>
HWY_INLINE void WidenVector(D d, hn::Vec<D> v, const PageUpperHalf& page, std::uint16_t* out)
{
    const hn::RepartitionToWide<D> dw;
    const hn::RebindToSigned<D> di;
    hn::Vec<D> lo = v;
    hn::Vec<D> hi = hn::Zero(d);
    if (!hn::AllFalse(d, hn::RebindMask(d, hn::Lt(hn::BitCast(di, v), hn::Zero(di))))) {
        const hn::Vec<D> entry = hn::And(v, hn::Set(d, 0x0F));
        const hn::Vec<D> block = hn::ShiftRight<4>(v);
        for (int k = 0; k < 8; ++k) {
            const hn::Mask<D> inBlock = hn::Eq(block, hn::Set(d, static_cast<std::uint8_t>(8 + k)));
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

void WidenPageOnTarget(const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                       const PageUpperHalf& page)
{
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t n = hn::Lanes(d);
    if (size < n) {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = WidenOne(in[i], page);
        return;
    }
    std::size_t i = 0;
    for (; i + n <= size; i += n)
        WidenVector(d, hn::LoadU(d, in + i), page, out + i);
    // The last bytes in a vector that ends with them, over units already written alike.
    if (i < size)
        WidenVector(d, hn::LoadU(d, in + size - n), page, out + size - n);
}
#endif

} // namespace count::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace count {

HWY_EXPORT(WidenPageOnTarget);

void widenPage(const unsigned char* in, std::size_t size, char16_t* out, const PageUpperHalf& page)
{
    static_assert(sizeof(char16_t) == sizeof(std::uint16_t));
    HWY_DYNAMIC_DISPATCH(WidenPageOnTarget)(in, size, reinterpret_cast<std::uint16_t*>(out), page);
}

} // namespace count
#endif // HWY_ONCE
