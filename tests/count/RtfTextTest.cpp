// The RTF text decoder against a byte-at-a-time reference, once per target the kernels hold
// and this processor runs, as the other kernels are checked.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/RtfTextTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "KernelInputs.h"
#include "count/Kernel.h"
#include "support/KernelTargets.h"
#include "support/Shown.h"

#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <string>
#include <vector>

HWY_BEFORE_NAMESPACE();
namespace count_test::HWY_NAMESPACE {
using namespace kernel_inputs;
using support::shown;

int hexValue(unsigned char h)
{
    if (h >= '0' && h <= '9')
        return h - '0';
    if (h >= 'a' && h <= 'f')
        return h - 'a' + 10;
    if (h >= 'A' && h <= 'F')
        return h - 'A' + 10;
    return -1;
}

count::RtfText decodeReference(const std::string& in, std::string& out)
{
    count::RtfText done;
    while (done.read < in.size()) {
        const auto c = static_cast<unsigned char>(in[done.read]);
        if (c >= 0x20 && c <= 0x7E && c != '\\' && c != '{' && c != '}') {
            out += static_cast<char>(c);
            ++done.read;
            continue;
        }
        if (c != '\\' || done.read + 3 >= in.size() || in[done.read + 1] != '\'')
            break;
        const int high = hexValue(static_cast<unsigned char>(in[done.read + 2]));
        const int low = hexValue(static_cast<unsigned char>(in[done.read + 3]));
        if (high < 0 || low < 0 || high * 16 + low == 0)
            break;
        out += static_cast<char>(high * 16 + low);
        done.read += 4;
    }
    done.written = out.size();
    return done;
}

// RTF of a paragraph's pieces in random order: words of escaped letters and of plain ones,
// spaces and punctuation, with now and then what ends a stretch of text (a control word, a
// brace, a line break of the file, a raw 8-bit byte, a NUL, a broken or a NUL escape).
std::string randomRtf(std::mt19937& rng, std::size_t pieces, int stopOneIn)
{
    // The sixth is a NUL, which a C string cannot hold.
    static const char* const kStops[] = {"\\par ", "{",    "}",     "\r\n", "\xe0", "",
                                         "\\'g0",  "\\'0", "\\'00", "\\\\", "\\",   "\x7f"};
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> stop(0, stopOneIn);
    std::uniform_int_distribution<int> stopKind(0, std::size(kStops) - 1);
    std::string rtf;
    const char* const digits = "0123456789abcdefABCDEF";
    for (std::size_t i = 0; i < pieces; ++i) {
        if (stop(rng) == 0) {
            const int k = stopKind(rng);
            rtf += k == 5 ? std::string(1, '\0') : std::string(kStops[k]);
            continue;
        }
        switch (kind(rng)) {
        case 0:
            rtf += ' ';
            break;
        case 1:
            rtf += ", ";
            break;
        case 2:
        case 3:
            rtf += static_cast<char>('a' + byte(rng) % 26);
            break;
        default: {
            // Either case of the digits a to f.
            const auto digit = [&](int value) {
                return digits[value + (value >= 10 && byte(rng) % 2 ? 6 : 0)];
            };
            const int b = byte(rng);
            rtf += "\\'";
            rtf += digit(b >> 4);
            rtf += digit(b & 15);
            break;
        }
        }
    }
    return rtf;
}

void DecodeRtfTextAgreesWithTheReference()
{
    ASSERT_EQ(count::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(1251);
    for (const std::size_t pieces : {0, 1, 3, 10, 40, 100, 400, 3000}) {
        for (const int stopOneIn : {20, 300, 1000000}) {
            for (int round = 0; round < 20; ++round) {
                const std::string rtf = randomRtf(rng, pieces, stopOneIn);
                std::string expected;
                const count::RtfText want = decodeReference(rtf, expected);
                for (std::size_t offset = 0; offset < 2; ++offset) {
                    const ExactCopy<char> copy(rtf.data(), rtf.size(), offset);
                    std::vector<unsigned char> out(rtf.size() + count::kRtfTextSlack);
                    const count::RtfText got =
                        count::decodeRtfText(reinterpret_cast<const unsigned char*>(copy.data()),
                                             rtf.size(), out.data());
                    ASSERT_EQ(got.read, want.read) << shown(rtf) << " offset " << offset;
                    ASSERT_EQ(got.written, want.written) << shown(rtf);
                    EXPECT_EQ(
                        std::string(out.begin(), out.begin() + static_cast<long>(got.written)),
                        expected)
                        << shown(rtf);
                }
            }
        }
    }
}

} // namespace count_test::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace count_test {

HWY_BEFORE_TEST(RtfTextOnEveryTarget);
HWY_EXPORT_AND_TEST_P(RtfTextOnEveryTarget, DecodeRtfTextAgreesWithTheReference);

} // namespace count_test
#endif // HWY_ONCE
