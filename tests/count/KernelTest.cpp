#include "count/Kernel.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes drawn mostly from the ones the tally tells apart, so every counter moves.
std::vector<unsigned char> randomBytes(std::mt19937& rng, std::size_t size)
{
    static const unsigned char interesting[] = {'\n', '\r', ' ',  0x80, 0xBF, 0xC0,
                                                0x7F, 0x00, 0xFF, 'a',  0xD0, 0x1A};
    std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(sizeof interesting));
    std::uniform_int_distribution<int> any(0, 255);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes) {
        const int k = pick(rng);
        b = k < static_cast<int>(sizeof interesting) ? interesting[k]
                                                     : static_cast<unsigned char>(any(rng));
    }
    return bytes;
}

const std::size_t kSizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 255 * 32, 255 * 32 + 1, 70000, 300000};

TEST(ByteTally, AgreesWithTheOneByteReferenceAtEverySizeAndAlignment)
{
    std::mt19937 rng(1234);
    for (std::size_t size : kSizes) {
        const std::vector<unsigned char> bytes = randomBytes(rng, size + 7);
        for (std::size_t offset = 0; offset < 7; ++offset) {
            const unsigned char* p = bytes.data() + offset;
            EXPECT_EQ(count::tallyBytes(p, size), count::tallyBytesReference(p, size))
                << "size " << size << " offset " << offset;
        }
    }
}

TEST(ByteTally, CountsARunOfOneByteLongerThanALaneCounterHolds)
{
    // 255 vectors fill an 8-bit lane counter; one more must carry, not wrap.
    for (const unsigned char c : std::vector<unsigned char>{'\n', '\r', ' ', 0x9F}) {
        const std::vector<unsigned char> bytes(256 * 32 + 3, c);
        EXPECT_EQ(count::tallyBytes(bytes.data(), bytes.size()),
                  count::tallyBytesReference(bytes.data(), bytes.size()))
            << "byte " << int(c);
    }
}

std::u16string randomUnits(std::mt19937& rng, std::size_t size)
{
    static const char16_t interesting[] = {u'\n',  u'\r',  u' ', 0xD800, 0xDBFF,
                                           0xDC00, 0xDFFF, u'a', 0x0410, 0xFFFF};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(interesting)) - 1);
    std::u16string units(size, u'x');
    for (char16_t& u : units)
        u = interesting[pick(rng)];
    return units;
}

TEST(Utf16Tally, AgreesWithTheReferenceAtEverySizeAndAlignment)
{
    std::mt19937 rng(99);
    for (std::size_t size : kSizes) {
        const std::u16string units = randomUnits(rng, size + 3);
        for (std::size_t offset = 0; offset < 3; ++offset) {
            const char16_t* p = units.data() + offset;
            EXPECT_EQ(count::tallyUtf16(p, size), count::tallyUtf16Reference(p, size))
                << "size " << size << " offset " << offset;
        }
    }
}

TEST(Utf16Tally, CountsAPairOnlyWhenTheHighSurrogateComesFirst)
{
    const std::u16string text = u"\xD800\xDC00 \xDC00\xD800 \xD800";
    const count::Utf16Tally t = count::tallyUtf16(text.data(), text.size());
    EXPECT_EQ(t.pairs, 1u);
    EXPECT_EQ(t.space, 2u);
}

TEST(FindNul16, FindsTheFirstNulAnywhere)
{
    for (std::size_t size : {1, 7, 8, 9, 40}) {
        for (std::size_t at = 0; at <= size; ++at) {
            std::u16string text(size, u'x');
            if (at < size)
                text[at] = u'\0';
            if (at + 1 < size)
                text[at + 1] = u'\0';
            EXPECT_EQ(count::findNul16(text.data(), size), at) << "size " << size;
        }
    }
}

struct Utf8Case
{
    const char* bytes;
    bool valid;
};

TEST(Utf8Validator, AcceptsWellFormedTextFedInAnyPieces)
{
    const Utf8Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"Привет", true},
        {"\xE2\x80\xAF \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},         // overlong NUL
        {"\xC1\xBF", false},         // overlong
        {"\xE0\x9F\xBF", false},     // overlong three-byte form
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF0\x8F\xBF\xBF", false}, // overlong four-byte form
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},     // continuation without a lead
        {"\xD0", false},     // unfinished at the end
        {"\xD0\x41", false}, // lead followed by ASCII
        {"abcdefghijklmnopqrstuvwxyz\xD0\x9F", true},
        {"abcdefghijklmnopqrstuvwxyz\x9F", false},
    };
    for (const Utf8Case& c : cases) {
        const std::string text = c.bytes;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t split = 0; split <= text.size(); ++split) {
            count::Utf8Validator v;
            v.feed(p, split);
            v.feed(p + split, text.size() - split);
            EXPECT_EQ(v.complete(), c.valid) << testing::PrintToString(text) << " split " << split;
        }
    }
}

} // namespace
