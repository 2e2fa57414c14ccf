// Latin-1 widened to UTF-16 in whole vectors, for the short strings of workbooks and
// presentations: each unit is its byte, so no lookup is needed, and the last vector is not cut
// short (the caller leaves room), so a short string costs no one-at-a-time end.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/WidenLatin1.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/CompoundText.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace documents::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Two vectors a step, of at most 32 units each: a step never passes n by kSlack or more.
template <class D> void WidenLatin1(D d, const std::uint8_t* in, std::size_t n, std::uint16_t* out)
{
    const hn::Rebind<std::uint8_t, D> d8;
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t i = 0; i < n; i += 2 * lanes) {
        hn::StoreU(hn::PromoteTo(d, hn::LoadU(d8, in + i)), d, out + i);
        hn::StoreU(hn::PromoteTo(d, hn::LoadU(d8, in + i + lanes)), d, out + i + lanes);
    }
}

void WidenLatin1OnTarget(const std::uint8_t* in, std::size_t n, std::uint16_t* out)
{
    static_assert(2 * 32 <= StreamReader::kSlack);
    WidenLatin1(hn::CappedTag<std::uint16_t, 32>(), in, n, out);
}

} // namespace documents::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace documents {

HWY_EXPORT(WidenLatin1OnTarget);

void widenLatin1(const unsigned char* bytes, std::size_t n, char16_t* out)
{
    static_assert(sizeof(char16_t) == sizeof(std::uint16_t));
    HWY_DYNAMIC_DISPATCH(WidenLatin1OnTarget)(bytes, n, reinterpret_cast<std::uint16_t*>(out));
}

} // namespace documents
#endif // HWY_ONCE
