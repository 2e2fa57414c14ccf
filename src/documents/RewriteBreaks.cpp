// The line breaks of a Word document's text made line feeds, up to its next control character
// of another kind, compiled once per target, and its entry point. Paragraph marks come every few
// hundred units: rewritten here, they cost no call of their own.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/RewriteBreaks.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/WordText.h"
#include "text/kernel/FindControl-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace documents::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

inline bool isBreak(std::uint16_t u)
{
    return u == 0x0D || u == 0x0B || u == 0x0C || u == 0x0E || u == 0x07;
}

// Rewrites the breaks of one vector in place; returns the lane of its first other control, or -1.
template <class D> HWY_INLINE std::intptr_t RewriteVector(D d, std::uint16_t* p)
{
    const hn::Vec<D> v = hn::LoadU(d, p);
    const auto breaks =
        hn::Or(hn::Or(hn::Eq(v, hn::Set(d, 0x0D)), hn::Eq(v, hn::Set(d, 0x0B))),
               hn::Or(hn::Or(hn::Eq(v, hn::Set(d, 0x0C)), hn::Eq(v, hn::Set(d, 0x0E))),
                      hn::Eq(v, hn::Set(d, 0x07))));
    const auto passing =
        hn::Or(breaks, hn::Or(hn::Eq(v, hn::Set(d, '\n')), hn::Eq(v, hn::Set(d, '\t'))));
    hn::StoreU(hn::IfThenElse(breaks, hn::Set(d, '\n'), v), d, p);
    return hn::FindFirstTrue(d, hn::AndNot(passing, hn::Lt(v, hn::Set(d, ' '))));
}

template <class D> std::size_t RewriteBreaks(D d, std::uint16_t* data, std::size_t size)
{
    const std::size_t n = hn::Lanes(d);
    std::size_t i = 0;
    // Four vectors at a time, past those that hold no control character at all (most of them).
    for (;;) {
        i = text::HWY_NAMESPACE::SkipToControls(d, data, i, size);
        if (i + 4 * n > size)
            break;
        for (std::size_t k = 0; k < 4 * n; k += n)
            if (const std::intptr_t stop = RewriteVector(d, data + i + k); stop >= 0)
                return i + k + static_cast<std::size_t>(stop);
        i += 4 * n;
    }
    for (; i + n <= size; i += n)
        if (const std::intptr_t stop = RewriteVector(d, data + i); stop >= 0)
            return i + static_cast<std::size_t>(stop);
    // The last units one at a time: a vector there could reach past the text's memory.
    for (; i < size; ++i) {
        const std::uint16_t u = data[i];
        if (isBreak(u))
            data[i] = '\n';
        else if (u < ' ' && u != '\n' && u != '\t')
            return i;
    }
    return size;
}

std::size_t RewriteBreaksOnTarget(std::uint16_t* data, std::size_t size)
{
    return RewriteBreaks(hn::ScalableTag<std::uint16_t>(), data, size);
}

} // namespace documents::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "text/kernel/Units.h"

namespace documents {

HWY_EXPORT(RewriteBreaksOnTarget);

std::size_t rewriteBreaksToNextControl16(char16_t* data, std::size_t size)
{
    return HWY_DYNAMIC_DISPATCH(RewriteBreaksOnTarget)(text::asUnits(data), size);
}

} // namespace documents
#endif // HWY_ONCE
