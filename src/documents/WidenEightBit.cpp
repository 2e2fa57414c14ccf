// Eight-bit text widened to UTF-16, compiled once per target, and its entry point. A Word
// document stores text of Windows-1252 in bytes, to be counted as all its other text is.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/WidenEightBit.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/WordText.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace documents::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class D>
void WidenEightBit(D d, const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                   const std::uint16_t* c1)
{
    const hn::Rebind<std::uint8_t, D> d8;
    const std::size_t n = hn::Lanes(d);
    const hn::Vec<D> top = hn::Set(d, 0xFFE0);
    const hn::Vec<D> c1First = hn::Set(d, 0x80);
    std::size_t i = 0;
    for (; i + n <= size; i += n) {
        const hn::Vec<D> v = hn::PromoteTo(d, hn::LoadU(d8, in + i));
        hn::StoreU(v, d, out + i);
        // Bytes 0x80..0x9F, the table's, are rare: put right one at a time where they occur.
        if (!hn::AllFalse(d, hn::Eq(hn::And(v, top), c1First)))
            for (std::size_t k = i; k < i + n; ++k)
                if ((in[k] & 0xE0) == 0x80)
                    out[k] = c1[in[k] - 0x80];
    }
    for (; i < size; ++i)
        out[i] = (in[i] & 0xE0) == 0x80 ? c1[in[i] - 0x80] : in[i];
}

void WidenEightBitOnTarget(const std::uint8_t* in, std::size_t size, std::uint16_t* out,
                           const std::uint16_t* c1)
{
    WidenEightBit(hn::ScalableTag<std::uint16_t>(), in, size, out, c1);
}

} // namespace documents::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "text/kernel/Units.h"

namespace documents {

HWY_EXPORT(WidenEightBitOnTarget);

void widenEightBit(const unsigned char* in, std::size_t size, char16_t* out,
                   const std::array<char16_t, 32>& c1)
{
    HWY_DYNAMIC_DISPATCH(WidenEightBitOnTarget)
    (in, size, text::asUnits(out), text::asUnits(c1.data()));
}

} // namespace documents
#endif // HWY_ONCE
