// The UTF-16 tally and the NUL search compiled once per target, and their entry points.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/kernel/Utf16Tally.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "text/kernel/Utf16Tally-inl.h"

#include <hwy/contrib/algo/find-inl.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {

Utf16Tally TallyUtf16OnTarget(const std::uint16_t* data, std::size_t size)
{
    return TallyUtf16(hn::ScalableTag<std::uint16_t>(), data, size);
}

std::size_t FindNulOnTarget(const std::uint16_t* data, std::size_t size)
{
    return hn::Find(hn::ScalableTag<std::uint16_t>(), std::uint16_t{0}, data, size);
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include "text/kernel/Units.h"

namespace text {

HWY_EXPORT(TallyUtf16OnTarget);
HWY_EXPORT(FindNulOnTarget);

Utf16Tally tallyUtf16(const char16_t* data, std::size_t size)
{
    return HWY_DYNAMIC_DISPATCH(TallyUtf16OnTarget)(asUnits(data), size);
}

std::size_t findNul16(const char16_t* data, std::size_t size)
{
    return HWY_DYNAMIC_DISPATCH(FindNulOnTarget)(asUnits(data), size);
}

bool startsSurrogatePair(std::u16string_view units, std::size_t i)
{
    return i + 1 < units.size() && isHighSurrogate(units[i]) && isLowSurrogate(units[i + 1]);
}

} // namespace text
#endif // HWY_ONCE
