// The readers' Latin-1 widening against a unit-at-a-time reference, once per target this
// processor runs: Highway's test fixture makes the dispatch choose each target in turn.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/WidenLatin1Test.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/CompoundText.h"
#include "support/KernelTargets.h"
#include "text/Kernel.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace documents_test::HWY_NAMESPACE {

void WidensEveryByteToItsOwnUnitAndWritesNoFurtherThanItsRoom()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    constexpr std::size_t kSlack = documents::StreamReader::kSlack;
    constexpr char16_t kGuard = 0xBEEF;
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 4000}) {
        for (std::size_t offset = 0; offset < 5; ++offset) {
            SCOPED_TRACE(testing::Message() << "size " << n << " offset " << offset);
            // Every byte value, 0x80..0x9F among them, which Latin-1 keeps as they are.
            std::vector<unsigned char> in(offset + n + kSlack);
            for (unsigned char& b : in)
                b = static_cast<unsigned char>(byte(rng));
            std::vector<char16_t> out(offset + n + kSlack + 1, kGuard);
            documents::widenLatin1(in.data() + offset, n, out.data() + offset);
            for (std::size_t i = 0; i < offset; ++i)
                ASSERT_EQ(out[i], kGuard) << "written before the text at " << i;
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(out[offset + i], char16_t(in[offset + i])) << "at " << i;
            EXPECT_EQ(out[offset + n + kSlack], kGuard) << "written past the room left";
        }
    }
}

char16_t breakMadeLineFeed(char16_t u)
{
    return u == 0x0D || u == 0x0B || u == 0x0C || u == 0x0E || u == 0x07 ? u'\n' : u;
}

// Text whose breaks are made line feeds as it is copied in, 8-bit and little-endian 16-bit,
// at odd and even offsets: every other unit is kept, and no write passes the room left. Units
// below 0x20 come often, so that vectors with and without them are both met.
void CopiesWithBreaksMadeLineFeedsAndWritesNoFurtherThanItsRoom()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    constexpr std::size_t kSlack = documents::StreamReader::kSlack;
    constexpr char16_t kGuard = 0xBEEF;
    std::mt19937 rng(2027);
    std::uniform_int_distribution<int> control(0, 0x1F);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    std::uniform_int_distribution<int> kind(0, 15);
    for (const bool wide : {false, true}) {
        for (const std::size_t n : {0, 1, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 129, 4000}) {
            for (std::size_t offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE(testing::Message() << (wide ? "16-bit" : "8-bit") << " size " << n
                                                << " offset " << offset);
                const std::size_t width = wide ? 2 : 1;
                std::vector<char16_t> units(n);
                for (char16_t& u : units) {
                    const int k = kind(rng);
                    u = static_cast<char16_t>(k == 0 ? control(rng) : k < 3 ? 0x0D : unit(rng));
                    if (!wide)
                        u &= 0xFF;
                }
                std::vector<unsigned char> in(offset + n * width + kSlack, 0x0D);
                for (std::size_t i = 0; i < n; ++i) {
                    in[offset + i * width] = static_cast<unsigned char>(units[i]);
                    if (wide)
                        in[offset + i * width + 1] = static_cast<unsigned char>(units[i] >> 8);
                }
                std::vector<char16_t> out(offset + n + kSlack + 1, kGuard);
                if (wide)
                    documents::copyLittleEndianBreaks(in.data() + offset, n, out.data() + offset);
                else
                    documents::widenLatin1Breaks(in.data() + offset, n, out.data() + offset);
                for (std::size_t i = 0; i < offset; ++i)
                    ASSERT_EQ(out[i], kGuard) << "written before the text at " << i;
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[offset + i], breakMadeLineFeed(units[i]))
                        << "at " << i << " of unit " << int(units[i]);
                EXPECT_EQ(out[offset + n + kSlack], kGuard) << "written past the room left";
            }
        }
    }
}

} // namespace documents_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace documents_test {

HWY_BEFORE_TEST(WidenLatin1OnEveryTarget);
HWY_EXPORT_AND_TEST_P(WidenLatin1OnEveryTarget,
                      WidensEveryByteToItsOwnUnitAndWritesNoFurtherThanItsRoom);
HWY_EXPORT_AND_TEST_P(WidenLatin1OnEveryTarget,
                      CopiesWithBreaksMadeLineFeedsAndWritesNoFurtherThanItsRoom);

} // namespace documents_test
#endif // HWY_ONCE
