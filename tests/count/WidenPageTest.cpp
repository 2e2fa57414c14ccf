// A one-byte page's bytes widened to UTF-16 through its table against a byte-at-a-time
// reference, once per target the kernels hold and this processor runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/WidenPageTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "KernelInputs.h"
#include "count/Kernel.h"
#include "support/KernelTargets.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <string>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace count_test::HWY_NAMESPACE {
using namespace kernel_inputs;

// A page whose upper half holds units of every kind: each byte's own value, letters of other
// scripts, units whose two bytes are alike, and units with a low byte of 0.
count::PageUpperHalf randomPage(std::mt19937& rng)
{
    count::PageUpperHalf page;
    for (std::size_t k = 0; k < 128; ++k) {
        const std::uint16_t unit = static_cast<std::uint16_t>(rng());
        page.low[k] = static_cast<std::uint8_t>(k % 5 == 0 ? 0 : unit);
        page.high[k] = static_cast<std::uint8_t>(k % 7 == 0 ? 0 : unit >> 8);
    }
    return page;
}

std::u16string widenReference(const std::vector<unsigned char>& bytes,
                              const count::PageUpperHalf& page)
{
    std::u16string out;
    for (const unsigned char b : bytes)
        out += b < 0x80 ? char16_t{b}
                        : static_cast<char16_t>(page.low[b - 0x80] | page.high[b - 0x80] << 8);
    return out;
}

void WidenPageAgreesWithTheReferenceAtEverySizeAndAlignment()
{
    ASSERT_EQ(count::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(1251);
    for (const std::size_t size :
         {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000, 70000}) {
        const count::PageUpperHalf page = randomPage(rng);
        // Bytes of every value, and ASCII with an upper-half byte now and then, so that many
        // whole vectors hold none.
        for (const bool mostlyAscii : {false, true}) {
            std::vector<unsigned char> bytes(size);
            for (unsigned char& b : bytes)
                b = static_cast<unsigned char>(mostlyAscii && rng() % 50 != 0 ? rng() & 0x7F
                                                                              : rng());
            const std::u16string expected = widenReference(bytes, page);
            for (std::size_t offset = 0; offset < 3; ++offset) {
                const ExactCopy<unsigned char> in(bytes.data(), size, offset);
                // One unit past the end, which must stay as it was.
                std::u16string out(offset + size + 1, u'?');
                count::widenPage(in.data(), size, out.data() + offset, page);
                EXPECT_EQ(out.substr(offset, size), expected)
                    << "size " << size << " offset " << offset;
                EXPECT_EQ(out.back(), u'?') << "written past the end, size " << size;
            }
        }
    }
}

void WidenPageGivesEachByteItsUnitAnywhere()
{
    ASSERT_EQ(count::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(866);
    const count::PageUpperHalf page = randomPage(rng);
    for (const std::size_t size : {1, 16, 40, 64, 70}) {
        for (std::size_t at = 0; at < size; ++at) {
            for (int b = 0; b < 256; b += 5) {
                std::vector<unsigned char> bytes(size, 'a');
                bytes[at] = static_cast<unsigned char>(b);
                std::u16string out(size, u'?');
                count::widenPage(bytes.data(), size, out.data(), page);
                EXPECT_EQ(out, widenReference(bytes, page))
                    << "size " << size << " at " << at << " byte " << b;
            }
        }
    }
}

} // namespace count_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace count_test {

HWY_BEFORE_TEST(WidenPageOnEveryTarget);
HWY_EXPORT_AND_TEST_P(WidenPageOnEveryTarget,
                      WidenPageAgreesWithTheReferenceAtEverySizeAndAlignment);
HWY_EXPORT_AND_TEST_P(WidenPageOnEveryTarget, WidenPageGivesEachByteItsUnitAnywhere);

} // namespace count_test
#endif // HWY_ONCE
