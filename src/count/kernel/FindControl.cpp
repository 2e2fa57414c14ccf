// The search for the next control character in UTF-16 text, compiled once per target, and its
// entry point. A Word document's text is letters for hundreds of units between two of them.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/kernel/FindControl.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "count/Kernel.h"

#include <hwy/contrib/algo/find-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace count::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

std::size_t FindControlOnTarget(const std::uint16_t* data, std::size_t size)
{
    return hn::FindIf(hn::ScalableTag<std::uint16_t>(), data, size,
                      [](const auto d, const auto v)
                          HWY_ATTR { return hn::Lt(v, hn::Set(d, 0x20)); });
}

} // namespace count::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace count {

HWY_EXPORT(FindControlOnTarget);

std::size_t findControl16(const char16_t* data, std::size_t size)
{
    static_assert(sizeof(char16_t) == sizeof(std::uint16_t));
    return HWY_DYNAMIC_DISPATCH(FindControlOnTarget)(reinterpret_cast<const std::uint16_t*>(data),
                                                     size);
}

} // namespace count
#endif // HWY_ONCE
