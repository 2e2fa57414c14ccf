#include "support/ClipboardToAnsi.h"
#include "support/KernelInputs.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

struct PairSafeEndCase
{
    const char* what;
    std::u16string text;
    // The units looked at start here in text; those before them lie outside the range.
    std::size_t from;
    std::size_t begin;
    std::size_t maxLength;
    std::size_t end;
};

// The text lies in a heap block of exactly its size, so a look before the first unit of a range
// that starts the block is an AddressSanitizer report, and a look at a unit outside the range
// that is in the block shows as a wrong end.
TEST(PairSafeEnd, TakesOneUnitMoreRatherThanCutAPairAndNeverLooksOutsideItsRange)
{
    const std::u16string pairInside = u"ab\xD83D\xDE00"
                                      u"cd";
    const std::u16string pairAcrossTheStart = u"\xD83D\xDE00xy";
    const PairSafeEndCase cases[] = {
        {"a pair after the end", pairInside, 0, 0, 2, 2},
        {"a pair across the end", pairInside, 0, 0, 3, 4},
        {"a pair just before the end", pairInside, 0, 0, 4, 4},
        {"a pair at the start", pairInside, 0, 2, 1, 4},
        {"the rest of the text", pairInside, 0, 1, 100, 6},
        {"no limit at all", pairInside, 0, 2, SIZE_MAX, 6},
        {"an empty range at the end", pairInside, 0, 6, 5, 6},
        {"an empty range inside a pair", pairInside, 0, 3, 0, 3},
        {"an empty range at the start of the block", pairAcrossTheStart, 0, 0, 0, 0},
        {"an empty range after a high surrogate", pairAcrossTheStart, 1, 0, 0, 0},
        {"a range after a high surrogate", pairAcrossTheStart, 1, 0, 1, 1},
    };
    for (const PairSafeEndCase& c : cases) {
        const kernel_inputs::ExactCopy<char16_t> copy(c.text.data(), c.text.size(), 0);
        const std::u16string_view units(copy.data() + c.from, c.text.size() - c.from);
        EXPECT_EQ(count::pairSafeEnd(units, c.begin, c.maxLength), c.end) << c.what;
    }
}

} // namespace
