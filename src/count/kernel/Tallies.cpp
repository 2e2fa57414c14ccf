#include "count/Kernel.h"

namespace count {

namespace {

// Both tallies are three counters and a flag: the counters add up, and the flag holds when
// either's does.
template <typename Tally> Tally& addTo(Tally& sum, const Tally& other)
{
    auto& [breaks, space, third, flag] = sum;
    const auto& [otherBreaks, otherSpace, otherThird, otherFlag] = other;
    breaks += otherBreaks;
    space += otherSpace;
    third += otherThird;
    flag = flag || otherFlag;
    return sum;
}

} // namespace

ByteTally& ByteTally::operator+=(const ByteTally& other)
{
    return addTo(*this, other);
}

Utf16Tally& Utf16Tally::operator+=(const Utf16Tally& other)
{
    return addTo(*this, other);
}

} // namespace count
