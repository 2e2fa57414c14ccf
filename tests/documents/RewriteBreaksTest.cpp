// Word's breaks rewritten to line feeds up to the next other control character, against a
// one-unit reference, once per target the kernels hold and this processor runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/RewriteBreaksTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/WordText.h"
#include "support/KernelTargets.h"
#include "text/Kernel.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <string>

HWY_BEFORE_NAMESPACE();
namespace count_test::HWY_NAMESPACE {

bool isWordBreak(char16_t u)
{
    return u == 0x0D || u == 0x0B || u == 0x0C || u == 0x0E || u == 0x07;
}

// Where the reference stops, and the text with every break before that place rewritten.
struct Rewritten
{
    std::size_t stop;
    std::u16string text;
};

Rewritten rewriteReference(std::u16string text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isWordBreak(text[i]))
            text[i] = u'\n';
        else if (text[i] < 0x20 && text[i] != u'\n' && text[i] != u'\t')
            return {i, text};
    }
    return {text.size(), text};
}

// Rewrites a copy of text placed offset units into its memory, and checks it: the stop, the
// units before it as the reference has them, and those after it as they were or, for a break,
// a line feed, which the kernel may write there too.
void expectRewritten(const std::u16string& text, std::size_t offset, const std::string& where)
{
    const Rewritten expected = rewriteReference(text);
    std::u16string buffer = std::u16string(offset, u'p') + text;
    char16_t* out = buffer.data() + offset;
    ASSERT_EQ(documents::rewriteBreaksToNextControl16(out, text.size()), expected.stop) << where;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool breakPastStop = i > expected.stop && isWordBreak(text[i]) && out[i] == u'\n';
        ASSERT_TRUE(out[i] == expected.text[i] || breakPastStop)
            << where << ": unit " << i << " is " << int(out[i]) << ", was " << int(text[i]);
    }
}

void RewriteAgreesWithTheReferenceAtEverySizeAndAlignment()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(97);
    // Letters, and a control character one in so many units: mostly breaks and tabs, which the
    // search passes, now and then one it stops at.
    const char16_t controls[] = {0x0D,  0x0D, 0x0D, 0x0B, 0x0C, 0x0E, 0x07, u'\t',
                                 u'\n', 0x13, 0x14, 0x15, 0x01, 0x1E, 0x1F, 0x00};
    std::uniform_int_distribution<int> letter(0x20, 0xFFFF);
    // The first nine it passes: a text of those alone is searched to its end.
    std::uniform_int_distribution<std::size_t> anyControl(0, std::size(controls) - 1);
    std::uniform_int_distribution<std::size_t> passedControl(0, 8);
    for (const std::size_t size :
         {0, 1, 7, 8, 9, 16, 17, 31, 32, 33, 64, 65, 128, 129, 1000, 70000}) {
        for (const int oneIn : {3, 40, 100000, -3, -40}) {
            auto& control = oneIn > 0 ? anyControl : passedControl;
            std::u16string units(size, u'x');
            for (char16_t& u : units)
                u = rng() % std::abs(oneIn) == 0 ? controls[control(rng)]
                                                 : static_cast<char16_t>(letter(rng));
            for (std::size_t offset = 0; offset < 3; ++offset)
                expectRewritten(units, offset,
                                "size " + std::to_string(size) + " one in " +
                                    std::to_string(oneIn) + " offset " + std::to_string(offset));
        }
    }
}

// One control at every place among letters that sit at the edges of the range: a break is
// rewritten wherever it is, and any other control but a tab or a line feed stops the search.
void RewriteTreatsEachControlAnywhere()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    for (const char16_t background : {u' ', char16_t{0x8000}, char16_t{0xFFFF}}) {
        for (std::size_t size : {1, 15, 16, 17, 70, 130, 260}) {
            for (std::size_t at = 0; at < size; ++at) {
                for (char16_t control = 0; control < 0x20; ++control) {
                    std::u16string text(size, background);
                    text[at] = control;
                    expectRewritten(text, 0,
                                    "size " + std::to_string(size) + " at " + std::to_string(at) +
                                        " control " + std::to_string(int(control)));
                }
            }
        }
    }
}

} // namespace count_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace count_test {

HWY_BEFORE_TEST(RewriteBreaksOnEveryTarget);
HWY_EXPORT_AND_TEST_P(RewriteBreaksOnEveryTarget,
                      RewriteAgreesWithTheReferenceAtEverySizeAndAlignment);
HWY_EXPORT_AND_TEST_P(RewriteBreaksOnEveryTarget, RewriteTreatsEachControlAnywhere);

} // namespace count_test
#endif // HWY_ONCE
