// The text tally compiled once per target, and its entry point.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/kernel/TextTally.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "text/kernel/TextTally-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {

TextTally TallyTextOnTarget(const unsigned char* data, std::size_t size, Continuation continuation)
{
    return TallyText(hn::ScalableTag<std::uint8_t>(), data, size, continuation);
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace text {

ByteTally& ByteTally::operator+=(const ByteTally& other)
{
    breaks += other.breaks;
    space += other.space;
    continuation += other.continuation;
    nonAscii = nonAscii || other.nonAscii;
    return *this;
}

HWY_EXPORT(TallyTextOnTarget);

TextTally tallyText(const unsigned char* data, std::size_t size, Continuation continuation)
{
    return HWY_DYNAMIC_DISPATCH(TallyTextOnTarget)(data, size, continuation);
}

} // namespace text
#endif // HWY_ONCE
