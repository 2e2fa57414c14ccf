// Eight-bit text widened to UTF-16 against a one-byte reference, once per target the kernels
// hold and this processor runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/WidenEightBitTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/WordText.h"
#include "support/KernelInputs.h"
#include "support/KernelTargets.h"
#include "text/Kernel.h"

#include <array>
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <string>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace count_test::HWY_NAMESPACE {
using namespace kernel_inputs;

// Characters for 0x80..0x9F that each tell which byte they came from.
std::array<char16_t, 32> numberedTable()
{
    std::array<char16_t, 32> table{};
    for (std::size_t k = 0; k < table.size(); ++k)
        table[k] = static_cast<char16_t>(0x2100 + k);
    return table;
}

std::u16string widenReference(const std::vector<unsigned char>& bytes,
                              const std::array<char16_t, 32>& c1)
{
    std::u16string out;
    for (const unsigned char b : bytes)
        out += b >= 0x80 && b <= 0x9F ? c1[b - 0x80] : char16_t{b};
    return out;
}

void WidenAgreesWithTheReferenceAtEverySizeAndAlignment()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    const std::array<char16_t, 32> c1 = numberedTable();
    std::mt19937 rng(1252);
    for (const std::size_t size : {0, 1, 7, 8, 9, 16, 17, 31, 32, 33, 64, 65, 1000, 70000}) {
        // Bytes of every value, and ASCII with a byte of the table's range now and then, so
        // that many whole vectors hold none of them.
        for (const bool mostlyAscii : {false, true}) {
            std::vector<unsigned char> bytes = randomBytes(rng, size);
            if (mostlyAscii)
                for (std::size_t i = 0; i < size; ++i)
                    bytes[i] = rng() % 100 == 0 ? static_cast<unsigned char>(0x80 + rng() % 32)
                                                : static_cast<unsigned char>(bytes[i] & 0x7F);
            const std::u16string expected = widenReference(bytes, c1);
            for (std::size_t offset = 0; offset < 3; ++offset) {
                const ExactCopy<unsigned char> in(bytes.data(), size, offset);
                // One unit past the end, which must stay as it was.
                std::u16string out(offset + size + 1, u'?');
                documents::widenEightBit(in.data(), size, out.data() + offset, c1);
                EXPECT_EQ(out.substr(offset, size), expected)
                    << "size " << size << " offset " << offset;
                EXPECT_EQ(out.back(), u'?') << "written past the end, size " << size;
            }
        }
    }
}

void WidenGivesEachByteItsCharacterAnywhere()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    const std::array<char16_t, 32> c1 = numberedTable();
    for (const std::size_t size : {1, 15, 16, 17, 40, 70}) {
        for (std::size_t at = 0; at < size; ++at) {
            for (const int b : {0x00, 0x1F, 0x7F, 0x80, 0x8D, 0x9F, 0xA0, 0xFF}) {
                std::vector<unsigned char> bytes(size, 'a');
                bytes[at] = static_cast<unsigned char>(b);
                std::u16string out(size, u'?');
                documents::widenEightBit(bytes.data(), size, out.data(), c1);
                EXPECT_EQ(out, widenReference(bytes, c1))
                    << "size " << size << " at " << at << " byte " << b;
            }
        }
    }
}

} // namespace count_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace count_test {

HWY_BEFORE_TEST(WidenEightBitOnEveryTarget);
HWY_EXPORT_AND_TEST_P(WidenEightBitOnEveryTarget,
                      WidenAgreesWithTheReferenceAtEverySizeAndAlignment);
HWY_EXPORT_AND_TEST_P(WidenEightBitOnEveryTarget, WidenGivesEachByteItsCharacterAnywhere);

} // namespace count_test
#endif // HWY_ONCE
