// The search for control characters against a one-unit reference, once per target the kernels
// hold and this processor runs, as the other kernels are checked.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/FindControlTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "support/KernelInputs.h"
#include "support/KernelTargets.h"
#include "text/Kernel.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <string>

HWY_BEFORE_NAMESPACE();
namespace count_test::HWY_NAMESPACE {
using namespace kernel_inputs;

std::size_t findControlReference(const char16_t* data, std::size_t size)
{
    return static_cast<std::size_t>(
        std::find_if(data, data + size, [](char16_t u) { return u < 0x20; }) - data);
}

void FindControlAgreesWithTheReferenceAtEverySizeAndAlignment()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(2024);
    // Letters with a control one in so many units: none at all in the longer ones, often.
    std::uniform_int_distribution<int> letter(0x20, 0xFFFF);
    for (const std::size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 1000, 70000}) {
        for (const int oneIn : {8, 200, 100000}) {
            std::uniform_int_distribution<int> control(0, oneIn);
            std::u16string units(size, u'x');
            for (char16_t& u : units)
                u = static_cast<char16_t>(control(rng) == 0 ? control(rng) % 0x20 : letter(rng));
            for (std::size_t offset = 0; offset < 3; ++offset) {
                const ExactCopy<char16_t> copy(units.data(), size, offset);
                EXPECT_EQ(text::findControl16(copy.data(), size),
                          findControlReference(copy.data(), size))
                    << "size " << size << " one in " << oneIn << " offset " << offset;
            }
        }
    }
}

// A control at every place of a piece of letters, each at the edges of the range: U+001F is
// one, U+0020 is not, and units from U+8000 on are letters however a signed lane takes them.
void FindControlFindsTheFirstControlAnywhere()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    for (const char16_t background : {u' ', char16_t{0x8000}, char16_t{0xFFFF}, u'я'}) {
        for (std::size_t size : {1, 15, 16, 17, 70, 130, 260}) {
            for (std::size_t at = 0; at <= size; ++at) {
                for (const char16_t control : {char16_t{0}, char16_t{0x0D}, char16_t{0x1F}}) {
                    std::u16string text(size, background);
                    if (at < size)
                        text[at] = control;
                    if (at + 1 < size)
                        text[at + 1] = u'\x13'; // only the first one is found
                    const ExactCopy<char16_t> copy(text.data(), size, 0);
                    EXPECT_EQ(text::findControl16(copy.data(), size), at)
                        << "size " << size << " at " << at << " control " << int(control)
                        << " among " << int(background);
                }
            }
        }
    }
}

} // namespace count_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace count_test {

HWY_BEFORE_TEST(FindControlOnEveryTarget);
HWY_EXPORT_AND_TEST_P(FindControlOnEveryTarget,
                      FindControlAgreesWithTheReferenceAtEverySizeAndAlignment);
HWY_EXPORT_AND_TEST_P(FindControlOnEveryTarget, FindControlFindsTheFirstControlAnywhere);

} // namespace count_test
#endif // HWY_ONCE
