// Latin-1 widened to UTF-16 in whole vectors, for the short strings of workbooks and
// presentations: each unit is its byte, so no lookup is needed, and the last vector is not cut
// short (the caller leaves room), so a short string costs no one-at-a-time end. A
// presentation's text, 8-bit or 16-bit, has its breaks made line feeds in the same pass.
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

// The breaks of a presentation's text (CR, VT and the other marks a Word document breaks
// with) made line feeds, as rewriteBreaksToNextControl16 makes them. Text is seldom below
// 0x0F: one comparison tells a vector with none of them, stored as it came.
template <class D> HWY_INLINE hn::Vec<D> BreaksToLineFeeds(D d, hn::Vec<D> v)
{
    if (HWY_LIKELY(hn::AllFalse(d, hn::Lt(v, hn::Set(d, 0x0F)))))
        return v;
    const auto breaks =
        hn::Or(hn::Or(hn::Eq(v, hn::Set(d, 0x0D)), hn::Eq(v, hn::Set(d, 0x0B))),
               hn::Or(hn::Or(hn::Eq(v, hn::Set(d, 0x0C)), hn::Eq(v, hn::Set(d, 0x0E))),
                      hn::Eq(v, hn::Set(d, 0x07))));
    return hn::IfThenElse(breaks, hn::Set(d, '\n'), v);
}

template <class D>
void WidenLatin1Breaks(D d, const std::uint8_t* in, std::size_t n, std::uint16_t* out)
{
    const hn::Rebind<std::uint8_t, D> d8;
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t i = 0; i < n; i += 2 * lanes) {
        hn::StoreU(BreaksToLineFeeds(d, hn::PromoteTo(d, hn::LoadU(d8, in + i))), d, out + i);
        hn::StoreU(BreaksToLineFeeds(d, hn::PromoteTo(d, hn::LoadU(d8, in + i + lanes))), d,
                   out + i + lanes);
    }
}

// Two vectors a step, of at most 16 units each, so that no step reads kSlack bytes past n
// units. A record's text may start at an odd offset: Highway's unaligned loads copy bytes.
template <class D>
void CopyLittleEndianBreaks(D d, const std::uint8_t* in, std::size_t n, std::uint16_t* out)
{
    const auto* units = reinterpret_cast<const std::uint16_t*>(in);
    const std::size_t lanes = hn::Lanes(d);
    for (std::size_t i = 0; i < n; i += 2 * lanes) {
        hn::StoreU(BreaksToLineFeeds(d, hn::LoadU(d, units + i)), d, out + i);
        hn::StoreU(BreaksToLineFeeds(d, hn::LoadU(d, units + i + lanes)), d, out + i + lanes);
    }
}

void WidenLatin1BreaksOnTarget(const std::uint8_t* in, std::size_t n, std::uint16_t* out)
{
    WidenLatin1Breaks(hn::CappedTag<std::uint16_t, 32>(), in, n, out);
}

void CopyLittleEndianBreaksOnTarget(const std::uint8_t* in, std::size_t n, std::uint16_t* out)
{
    static_assert(2 * 16 * 2 <= StreamReader::kSlack);
    CopyLittleEndianBreaks(hn::CappedTag<std::uint16_t, 16>(), in, n, out);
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

HWY_EXPORT(WidenLatin1BreaksOnTarget);

void widenLatin1Breaks(const unsigned char* bytes, std::size_t n, char16_t* out)
{
    HWY_DYNAMIC_DISPATCH(WidenLatin1BreaksOnTarget)
    (bytes, n, reinterpret_cast<std::uint16_t*>(out));
}

HWY_EXPORT(CopyLittleEndianBreaksOnTarget);

void copyLittleEndianBreaks(const unsigned char* bytes, std::size_t n, char16_t* out)
{
    HWY_DYNAMIC_DISPATCH(CopyLittleEndianBreaksOnTarget)
    (bytes, n, reinterpret_cast<std::uint16_t*>(out));
}

} // namespace documents
#endif // HWY_ONCE
