// The RTF text decoder against a byte-at-a-time reference, once per target the kernels hold
// and this processor runs, as the other kernels are checked.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "documents/RtfTextTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "documents/RtfText.h"
#include "support/KernelInputs.h"
#include "support/KernelTargets.h"
#include "support/Shown.h"
#include "text/Kernel.h"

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

bool isPlain(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E && c != '\\' && c != '{' && c != '}';
}

// The byte an escape at in[at] stands for, -1 for none whole in in.
int escapeAt(const std::string& in, std::size_t at)
{
    if (at + 4 > in.size() || in[at] != '\\' || in[at + 1] != '\'')
        return -1;
    const int high = hexValue(static_cast<unsigned char>(in[at + 2]));
    const int low = hexValue(static_cast<unsigned char>(in[at + 3]));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The decoder's contract a byte, an escape or a word at a time, written from it alone.
documents::RtfText decodeReference(const std::string& in, const documents::PageUnits& page,
                                   std::int32_t fallback, std::u16string& out)
{
    const auto unit = [&](int b) { return static_cast<char16_t>(page.low[b] | page.high[b] << 8); };
    std::size_t at = 0;
    while (at < in.size()) {
        const auto c = static_cast<unsigned char>(in[at]);
        if (isPlain(c)) {
            out += unit(c);
            ++at;
            continue;
        }
        if (const int byte = escapeAt(in, at); byte > 0) {
            out += unit(byte);
            at += 4;
            continue;
        }
        // \uN: a word of the name u and a number, then the space that may end it.
        if (in.compare(at, 2, "\\u") != 0)
            break;
        std::size_t q = at + 2;
        const bool negative = q < in.size() && in[q] == '-';
        q += negative ? 1 : 0;
        std::string digits;
        while (q < in.size() && in[q] >= '0' && in[q] <= '9')
            digits += in[q++];
        if (q >= in.size() || digits.empty() || digits.size() > 10)
            break;
        std::int64_t code = std::stoll(digits) * (negative ? -1 : 1);
        if (code < 0)
            code += 65536;
        if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            break;
        if (in[q] == ' ')
            ++q;
        std::int32_t left = fallback;
        for (; left > 0; --left) {
            if (q < in.size() && isPlain(static_cast<unsigned char>(in[q])))
                ++q;
            else if (escapeAt(in, q) >= 0)
                q += 4;
            else
                break;
        }
        if (left > 0)
            break;
        if (code < 0x10000) {
            out += static_cast<char16_t>(code);
        } else {
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        at = q;
    }
    return {at, out.size()};
}

// RTF of a paragraph's pieces in random order: words of escaped letters and of plain ones,
// spaces and punctuation, letters the page lacks as \u words, with now and then what ends a
// stretch of text (a control word, a brace, a line break of the file, a raw 8-bit byte, a NUL,
// a broken or a NUL escape, a \u word the decoder leaves to the reader). In English the
// escaped letters are rare, and whole windows of text have none.
std::string randomRtf(std::mt19937& rng, std::size_t pieces, int stopOneIn, bool english)
{
    // The sixth is a NUL, which a C string cannot hold.
    static const char* const kStops[] = {"\\par ",
                                         "{",
                                         "}",
                                         "\r\n",
                                         "\xe0",
                                         "",
                                         "\\'g0",
                                         "\\'0",
                                         "\\'00",
                                         "\\\\",
                                         "\\",
                                         "\x7f",
                                         "\\u0?",
                                         "\\u-0?",
                                         "\\u55357\\u56832??",
                                         "\\u1234567890?",
                                         "\\u12345678901?",
                                         "\\ul ",
                                         "\\uc1 ",
                                         "\\u-?",
                                         "\\u233{",
                                         "\\u233\\par ",
                                         "\\u233\\'g0"};
    // Each with the fallback a \uc1 document gives it; a document of \uc0 or \uc2 reads them
    // otherwise, and some of them not at all.
    static const char* const kUnicode[] = {"\\u233?",      "\\u233 ?",      "\\u-3913?",
                                           "\\u8212\\'97", "\\u1081 \\'e9", "\\u128512?",
                                           "\\u1114111?",  "\\u65535 ",     "\\u9?"};
    std::uniform_int_distribution<int> kind(0, 11);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> stop(0, stopOneIn);
    std::uniform_int_distribution<int> stopKind(0, std::size(kStops) - 1);
    std::uniform_int_distribution<int> unicodeKind(0, std::size(kUnicode) - 1);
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
        case 4:
            rtf += kUnicode[unicodeKind(rng)];
            break;
        default: {
            if (english && byte(rng) % 32 != 0) {
                rtf += static_cast<char>('a' + byte(rng) % 26);
                break;
            }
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

// A page of units of every kind: letters of other scripts, units whose two bytes are alike,
// units with a low or a high byte of 0; below 0x80 ASCII, or as random as the rest.
documents::PageUnits randomPage(std::mt19937& rng, bool asciiBelow80)
{
    documents::PageUnits page;
    page.asciiBelow80 = asciiBelow80;
    for (std::size_t b = 0; b < 256; ++b) {
        const auto unit = static_cast<std::uint16_t>(asciiBelow80 && b < 0x80 ? b
                                                     : b % 9 == 0             ? (b << 8 | b)
                                                                              : rng());
        page.low[b] = static_cast<std::uint8_t>(b % 5 == 0 && b >= 0x80 ? 0 : unit);
        page.high[b] = static_cast<std::uint8_t>(b % 7 == 0 ? 0 : unit >> 8);
    }
    return page;
}

constexpr unsigned char kUntouched = 0xA5;

void DecodeRtfTextAgreesWithTheReference()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(1251);
    for (const std::size_t pieces : {0, 1, 3, 10, 40, 100, 400, 3000}) {
        for (const int stopOneIn : {20, 300, 1000000}) {
            for (int round = 0; round < 40; ++round) {
                const std::string rtf = randomRtf(rng, pieces, stopOneIn, round >= 20);
                const documents::PageUnits page = randomPage(rng, round % 4 != 0);
                const std::int32_t fallback = round % 5 == 0 ? 0 : round % 5 == 1 ? 2 : 1;
                std::u16string expected;
                const documents::RtfText want = decodeReference(rtf, page, fallback, expected);
                for (std::size_t offset = 0; offset < 2; ++offset) {
                    const ExactCopy<char> copy(rtf.data(), rtf.size(), offset);
                    // What lies past the room the decoder may write over must stay as it was.
                    const std::size_t room = rtf.size() + documents::kRtfTextSlack;
                    std::u16string out(room + 8, char16_t{kUntouched});
                    std::vector<unsigned char> bytes(room + 8, kUntouched);
                    const documents::RtfText got = documents::decodeRtfText(
                        reinterpret_cast<const unsigned char*>(copy.data()), rtf.size(), out.data(),
                        page, fallback, bytes.data());
                    ASSERT_EQ(got.read, want.read)
                        << shown(rtf) << " offset " << offset << " fallback " << fallback;
                    ASSERT_EQ(got.written, want.written) << shown(rtf);
                    EXPECT_TRUE(out.compare(0, got.written, expected) == 0) << shown(rtf);
                    EXPECT_EQ(out.substr(room), std::u16string(8, char16_t{kUntouched}));
                    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + room, bytes.end()),
                              std::vector<unsigned char>(8, kUntouched));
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
