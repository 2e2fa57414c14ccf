// The search for the next control character in UTF-16 text, compiled once per target, and its
// entry point. A Word document's text is letters for hundreds of units between two of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/kernel/FindControl.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "text/Kernel.h"
#include "text/kernel/FindControl-inl.h"

#include <hwy/contrib/algo/find-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class D> std::size_t FindControl(D d, const std::uint16_t* data, std::size_t size)
{
    const std::size_t i = SkipToControls(d, data, 0, size);
    // The rest, one vector or one unit at a time, as Highway finds.
    return i + hn::FindIf(d, data + i, size - i, [](const auto dv, const auto v) HWY_ATTR {
               return hn::Lt(v, hn::Set(dv, ' '));
           });
}

std::size_t FindControlOnTarget(const std::uint16_t* data, std::size_t size)
{
    return FindControl(hn::ScalableTag<std::uint16_t>(), data, size);
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "text/kernel/Units.h"

namespace text {

HWY_EXPORT(FindControlOnTarget);

std::size_t findControl16(const char16_t* data, std::size_t size)
{
    return HWY_DYNAMIC_DISPATCH(FindControlOnTarget)(asUnits(data), size);
}

} // namespace text
#endif // HWY_ONCE
