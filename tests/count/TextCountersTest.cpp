#include "count/TextCounters.h"

#include "count/CountRun.h"
#include "count/Sniffer.h"
#include "support/KernelReferences.h"

#include <gtest/gtest.h>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What a counter must give for the text of a file past its mark, worked out one byte or one unit
// at a time.
std::int64_t referenceEightBit(const Bytes& text, bool utf8Mark, bool skipSpaces)
{
    std::size_t end = 0;
    while (end < text.size() && text[end] != text::kEndMark)
        ++end;
    const bool utf8 = text::isValidUtf8Reference(text.data(), end);
    std::int64_t bytes = 0;
    std::int64_t characters = 0;
    bool multiByte = false;
    for (std::size_t i = 0; i < end; ++i) {
        const unsigned char c = text[i];
        if (c == '\n' || c == '\r' || (skipSpaces && c == ' '))
            continue;
        ++bytes;
        if ((c & 0xC0) == 0x80)
            multiByte = true;
        else
            ++characters;
    }
    if (!utf8 || !multiByte)
        return bytes;
    return characters - (utf8Mark ? 1 : 0);
}

std::int64_t referenceUtf16(const Bytes& text, bool little, bool skipSpaces)
{
    std::int64_t characters = 0;
    bool highBefore = false;
    std::size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        const auto unit =
            static_cast<char16_t>(little ? text[i + 1] << 8 | text[i] : text[i] << 8 | text[i + 1]);
        if (unit == text::kEndMark)
            return characters;
        const bool pair = highBefore && text::isLowSurrogate(unit);
        highBefore = text::isHighSurrogate(unit) && !pair;
        if (pair || unit == u'\n' || unit == u'\r' || (skipSpaces && unit == u' '))
            continue;
        ++characters;
    }
    return characters + (i < text.size() ? 1 : 0); // an odd last byte
}

// Random text rich in what the counters must get right: line breaks, spaces, end marks, UTF-8
// sequences and stray bytes, UTF-16 surrogates alone and in pairs.
Bytes randomText(std::mt19937& rng, std::size_t size, bool utf16)
{
    static const std::vector<Bytes> pieces8 = {
        {'a'},  {' '},  {'\n'}, {'\r'}, {0xD0, 0x96}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80},
        {0x80}, {0xFF}, {0x1A}};
    static const std::vector<Bytes> pieces16 = {
        {'a', 0},     {' ', 0},     {'\n', 0},    {0x1A, 0x04}, {0x3D, 0xD8, 0x00, 0xDE},
        {0x3D, 0xD8}, {0x00, 0xDE}, {0x1A, 0x00}, {0x00, 0x1A}};
    const auto& pieces = utf16 ? pieces16 : pieces8;
    // End marks are rare, so most texts run to their end.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() * 40 - 1);
    Bytes text;
    while (text.size() < size) {
        std::size_t p = pick(rng);
        p = p < pieces.size() ? p : p % (pieces.size() - (utf16 ? 2 : 1));
        text.insert(text.end(), pieces[p].begin(), pieces[p].end());
    }
    text.resize(size);
    return text;
}

// Cuts at random points (even ones only when asked), as reads of a pipe or chunks read ahead.
std::vector<std::span<const unsigned char>> cut(const Bytes& text, std::mt19937& rng, bool even)
{
    std::vector<std::span<const unsigned char>> chunks;
    std::uniform_int_distribution<std::size_t> length(1, 40);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n = std::min(length(rng) * (even ? 2 : 1), text.size() - at);
        chunks.push_back({text.data() + at, n});
        at += n;
    }
    return chunks;
}

template <class Counter, class... Args>
std::int64_t countInTurn(const std::vector<std::span<const unsigned char>>& chunks, bool skipSpaces,
                         Args... args)
{
    Counter counter(args...);
    for (const auto& chunk : chunks) {
        counter.add(chunk, skipSpaces);
        if (counter.ended())
            break;
    }
    return counter.result();
}

// As the two threads of a long file count: each chunk tallied on its own by one of two
// talliers, joined in order.
template <class Counter, class... Args>
std::int64_t countTalliedApart(const std::vector<std::span<const unsigned char>>& chunks,
                               bool skipSpaces, Args... args)
{
    Counter counter(args...);
    typename Counter::Tallier talliers[2] = {typename Counter::Tallier(counter),
                                             typename Counter::Tallier(counter)};
    std::vector<typename Counter::Tally> tallies;
    for (std::size_t k = 0; k < chunks.size(); ++k)
        tallies.push_back(talliers[k % 3 == 0](chunks[k]));
    for (const auto& tally : tallies) {
        counter.join(tally, skipSpaces);
        if (counter.ended())
            break;
    }
    return counter.result();
}

TEST(TextCounters, CountInTurnAndTalliedApartAsTheOneByteReferenceDoes)
{
    std::mt19937 rng(20261215);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = rng() % 300;
        const bool skip = round % 2 == 0;
        Bytes eight = randomText(rng, size, false);
        // The signature is text to a count by bytes, no character to a count as UTF-8.
        const bool mark = round % 5 == 0;
        if (mark)
            eight.insert(eight.begin(), {0xEF, 0xBB, 0xBF});
        const std::int64_t expected8 = referenceEightBit(eight, mark, skip);
        EXPECT_EQ(countInTurn<count::ByteCounter>(cut(eight, rng, false), skip, mark), expected8)
            << "8-bit round " << round;
        EXPECT_EQ(countTalliedApart<count::ByteCounter>(cut(eight, rng, false), skip, mark),
                  expected8)
            << "8-bit round " << round;

        const Bytes sixteen = randomText(rng, size, true);
        for (const bool little : {true, false}) {
            const std::int64_t expected16 = referenceUtf16(sixteen, little, skip);
            EXPECT_EQ(countInTurn<count::Utf16Counter>(cut(sixteen, rng, false), skip, little),
                      expected16)
                << "UTF-16 round " << round << (little ? " LE" : " BE");
            EXPECT_EQ(countTalliedApart<count::Utf16Counter>(cut(sixteen, rng, true), skip, little),
                      expected16)
                << "UTF-16 round " << round << (little ? " LE" : " BE");
        }
    }
}

TEST(TextCounters, AddSaysHowManyBytesOfTextAChunkHeldUpToTheEndMark)
{
    const struct
    {
        const char* what;
        Bytes first;
        Bytes second;
        std::size_t firstText;
        std::size_t secondText;
        bool ended;
    } utf16Cases[] = {
        {"no mark", {'a', 0, 'b'}, {0, 'c', 0}, 3, 3, false},
        {"mark in the second chunk", {'a', 0}, {0x1A, 0, 'c', 0}, 2, 0, true},
        // The mark's first byte was counted as text of the chunk before; its second ends it.
        {"mark across the chunks", {'a', 0, 0x1A}, {0, 'c', 0}, 3, 0, true},
        {"U+041A is no mark", {0x1A, 0x04}, {'c', 0}, 2, 2, false},
    };
    for (const auto& c : utf16Cases) {
        count::Utf16Counter counter(true);
        EXPECT_EQ(counter.add(c.first, false), c.firstText) << c.what;
        EXPECT_EQ(counter.add(c.second, false), c.secondText) << c.what;
        EXPECT_EQ(counter.ended(), c.ended) << c.what;
    }
}

TEST(Sniffer, TellsTheByteOrderMarksAndTheUtf8Signature)
{
    const struct
    {
        Bytes head;
        count::FileHolds holds;
        std::size_t mark;
    } cases[] = {
        {{}, count::FileHolds::EightBitText, 0},
        {{0xFF}, count::FileHolds::EightBitText, 0},
        {{0xFF, 0xFE}, count::FileHolds::Utf16LittleEndian, 2},
        {{0xFE, 0xFF, 'a'}, count::FileHolds::Utf16BigEndian, 2},
        {{0xEF, 0xBB, 0xBF}, count::FileHolds::EightBitTextWithUtf8Mark, 0},
        {{0xEF, 0xBB}, count::FileHolds::EightBitText, 0},
        {{'a', 0xFF, 0xFE}, count::FileHolds::EightBitText, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count::sniff(c.head), c.holds) << c.head.size();
        EXPECT_EQ(count::markSize(c.holds), c.mark) << c.head.size();
    }
}

// An odd size would let a UTF-16 unit straddle two chunks read by different threads, which
// neither could count; it is refused where it is set.
TEST(RunIo, RefusesAnOddOrEmptyChunkSizeForReadingAhead)
{
    count::RunIo io;
    EXPECT_THROW(io.aheadChunkSize = 4097, std::invalid_argument);
    EXPECT_THROW(io.aheadChunkSize = 0, std::invalid_argument);
    io.aheadChunkSize = 4096;
    EXPECT_EQ(static_cast<std::size_t>(io.aheadChunkSize), 4096u);
}

} // namespace
