/*
 * Runs every listed variant of the byte, text and UTF-16 tallies, and every engine of the UTF-8
 * validator, over generated input and compares each result with a plain reference function given
 * the same bytes. Where the right answer is known outright, as for surrogate pairs, the NUL search
 * and the malformed UTF-8 sequences, the tests also hold fixed expected values. Generators take
 * the random engine by reference, and each test seeds its own with a constant, so a failure
 * repeats with the same input. Sizes, offsets and marks sit around multiples of 16, 32 and 64,
 * where vector loops hand over to their tails.
 */
#include "count/Kernel.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes drawn mostly from the ones the tally tells apart, so every counter moves.
std::vector<unsigned char> randomBytes(std::mt19937& rng, std::size_t size)
{
    // 0x7F, 0x80, 0xBF and 0xC0 sit on both sides of the two edges of the UTF-8 continuation
    // range, and 0x1A is the end mark the text tallies stop at, which the text tests replace or
    // thin out afterwards.
    static const unsigned char interesting[] = {'\n', '\r', ' ',  0x80, 0xBF, 0xC0,
                                                0x7F, 0x00, 0xFF, 'a',  0xD0, 0x1A};
    // The upper bound is inclusive: k runs from 0 to 24, of which 0 to 11 index the twelve bytes
    // above and 12 to 24 draw from all 256 values.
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

// The reference functions take no mode, so a test must set the expected continuation count to zero
// for Never. The other two modes must both give the reference's count.
const count::Continuation kModes[] = {count::Continuation::Always, count::Continuation::IfNonAscii,
                                      count::Continuation::Never};

// Lengths just under, at and just over 16 and 32 leave a tail of each awkward kind. 255 * 32 is
// 255 full 32-byte vectors, the most an 8-bit lane can count, and the next size goes one past it.
// 70000 is more than 16 bits can hold. The UTF-16 test reads the same numbers as units, not bytes.
const std::size_t kSizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 255 * 32, 255 * 32 + 1, 70000, 300000};

TEST(ByteTally, EveryVariantAgreesWithTheOneByteReferenceAtEverySizeAndAlignment)
{
    std::mt19937 rng(1234);
    for (const count::ByteTallyVariant& variant : count::byteTallyVariants()) {
        for (std::size_t size : kSizes) {
            // Seven spare bytes let the start move by up to six while p + size stays inside the
            // buffer.
            const std::vector<unsigned char> bytes = randomBytes(rng, size + 7);
            for (std::size_t offset = 0; offset < 7; ++offset) {
                const unsigned char* p = bytes.data() + offset;
                for (const count::Continuation mode : kModes) {
                    count::ByteTally expected = count::tallyBytesReference(p, size);
                    if (mode == count::Continuation::Never)
                        expected.continuation = 0;
                    EXPECT_EQ(variant.tally(p, size, mode), expected)
                        << variant.name << " mode " << int(mode) << " size " << size << " offset "
                        << offset;
                }
            }
        }
    }
}

TEST(ByteTally, SeesABytePastAsciiAnywhere)
{
    for (const count::ByteTallyVariant& variant : count::byteTallyVariants()) {
        // 300 bytes are four 64-byte vectors and 44 bytes more, so the odd byte visits whole
        // vectors as well as the tail. The mode changes with the position, giving each position
        // one mode rather than all three.
        for (std::size_t at = 0; at < 300; ++at) {
            std::vector<unsigned char> bytes(300, 'a');
            bytes[at] = 0xC3;
            EXPECT_TRUE(variant.tally(bytes.data(), bytes.size(), kModes[at % 3]).nonAscii)
                << variant.name << " at " << at;
        }
        // 0x7F is the largest ASCII value, so a check that looks at anything but the top bit would
        // show up here.
        const std::vector<unsigned char> ascii(300, 0x7F);
        for (const count::Continuation mode : kModes)
            EXPECT_FALSE(variant.tally(ascii.data(), ascii.size(), mode).nonAscii) << variant.name;
    }
}

TEST(ByteTally, CountsARunOfOneByteLongerThanALaneCounterHolds)
{
    // 255 vectors fill an 8-bit lane counter; one more must carry, not wrap.
    for (const count::ByteTallyVariant& variant : count::byteTallyVariants()) {
        for (const unsigned char c : std::vector<unsigned char>{'\n', '\r', ' ', 0x9F}) {
            // With 64-byte vectors this puts the same byte in every lane 256 times, one more than
            // 8 bits hold, and leaves three bytes for the tail. Narrower vectors pass the limit
            // several times over.
            const std::vector<unsigned char> bytes(256 * 64 + 3, c);
            EXPECT_EQ(variant.tally(bytes.data(), bytes.size(), count::Continuation::Always),
                      count::tallyBytesReference(bytes.data(), bytes.size()))
                << variant.name << " byte " << int(c);
        }
    }
}

count::TextTally expectedText(const unsigned char* p, std::size_t size, count::Continuation mode)
{
    // The reference applies the end mark itself, so length and counts already describe only the
    // text before it; just the mode is left to account for here.
    count::TextTally expected = count::tallyTextReference(p, size);
    if (mode == count::Continuation::Never)
        expected.tally.continuation = 0;
    return expected;
}

// Spells out the fields for the failure message, since both the got and the wanted tally are
// needed to see which counter went wrong.
std::string describe(const count::TextTally& t)
{
    return "length " + std::to_string(t.length) + " breaks " + std::to_string(t.tally.breaks) +
           " space " + std::to_string(t.tally.space) + " continuation " +
           std::to_string(t.tally.continuation) + " nonAscii " + std::to_string(t.tally.nonAscii);
}

TEST(TextTally, EveryVariantEndsTheTextAtItsFirstEndMarkWhereverItFalls)
{
    // Marks at the edges of vectors and of the stretches the lane counters are widened after,
    // in text that is ASCII, leaves ASCII only late, or is mostly past it.
    std::mt19937 rng(77);
    const std::size_t size = 4000;
    // The 64 extra bytes leave room for the largest offset, 3, and for reads of up to size bytes
    // from there.
    std::vector<unsigned char> ascii = randomBytes(rng, size + 64);
    for (unsigned char& b : ascii)
        b = b == 0x1A ? 'z' : b & 0x7F;
    std::vector<unsigned char> lateNonAscii = ascii;
    // With offset 0, the marks at 1999, 2000 and 2001 fall just before, on and just after this
    // byte. With offset 3 it moves to position 1997 of the text.
    lateNonAscii[2000] = 0xD0;
    // Swapping 0x1A for 0xBF, a continuation byte, leaves this buffer with no end mark of its own.
    std::vector<unsigned char> mixed = randomBytes(rng, size + 64);
    for (unsigned char& b : mixed)
        b = b == 0x1A ? 0xBF : b;
    // 63 to 65 surround the end of the first 64-byte vector, and 959 to 961 surround 960, which is
    // fifteen such vectors. 3967 is the last byte of the 62nd vector and 3999 the last byte of the
    // text, in the 32-byte remainder.
    const std::size_t marks[] = {0, 1, 63, 64, 65, 959, 960, 961, 1999, 2000, 2001, 3967, 3999};
    for (const count::TextTallyVariant& variant : count::textTallyVariants()) {
        for (const auto* base : {&ascii, &lateNonAscii, &mixed}) {
            for (std::size_t offset : {0, 3}) {
                for (const count::Continuation mode : kModes) {
                    for (std::size_t mark : marks) {
                        // A fresh copy for each mark keeps marks from earlier rounds from piling
                        // up and ending the text sooner.
                        std::vector<unsigned char> bytes = *base;
                        bytes[offset + mark] = 0x1A;
                        // A second mark later on must not matter.
                        bytes[offset + (mark + 700) % size] = 0x1A;
                        const unsigned char* p = bytes.data() + offset;
                        const count::TextTally got = variant.tally(p, size, mode);
                        const count::TextTally want = expectedText(p, size, mode);
                        EXPECT_EQ(got, want) << variant.name << " mode " << int(mode) << " mark "
                                             << mark << " offset " << offset << ": "
                                             << describe(got) << " against " << describe(want);
                    }
                    // Uses the base buffer as it is, with none of the marks put into the copies
                    // above.
                    const unsigned char* p = base->data() + offset;
                    EXPECT_EQ(variant.tally(p, size, mode), expectedText(p, size, mode))
                        << variant.name << " without a mark, mode " << int(mode);
                }
            }
        }
    }
}

TEST(TextTally, EveryVariantAgreesWithTheReferenceOnRandomTextAndLongRunsOfOneByte)
{
    std::mt19937 rng(4321);
    std::vector<std::vector<unsigned char>> texts;
    for (std::size_t size : kSizes) {
        // Random bytes hold a mark every few dozen; these are the texts that hardly ever do.
        std::vector<unsigned char> bytes = randomBytes(rng, size);
        // randomBytes yields 0x1A about once in 24 bytes; keeping one in 64 of those leaves
        // roughly one mark in 1,500 bytes. The generator is advanced here only when a 0x1A is met.
        for (unsigned char& b : bytes)
            b = b == 0x1A && rng() % 64 != 0 ? '\n' : b;
        texts.push_back(bytes);
    }
    // Fifteen vectors fill a lane's nibble counter; longer runs must carry into the totals.
    for (const unsigned char c : std::vector<unsigned char>{'\n', '\r', ' ', 0x9F, 'a'})
        texts.emplace_back(40 * 64 + 3, c);
    // Each single-byte run is 40 vectors of 64 bytes and three more: two full stretches of
    // fifteen, a partial one of ten, then a tail. The first text is empty and its data() may be
    // null, so a variant must not read through p when size is zero.
    for (const count::TextTallyVariant& variant : count::textTallyVariants())
        for (const std::vector<unsigned char>& bytes : texts)
            for (const count::Continuation mode : kModes)
                EXPECT_EQ(variant.tally(bytes.data(), bytes.size(), mode),
                          expectedText(bytes.data(), bytes.size(), mode))
                    << variant.name << " mode " << int(mode) << " size " << bytes.size();
}

std::u16string randomUnits(std::mt19937& rng, std::size_t size)
{
    // Holds the first and last high surrogate and the first and last low one, so range checks meet
    // their edges. Four of the eleven units are surrogates, and matched pairs as well as lone
    // halves arise by chance.
    static const char16_t interesting[] = {u'\n',  u'\r', u' ',   0xD800, 0xDBFF, 0xDC00,
                                           0xDFFF, u'a',  0x0410, 0xFFFF, 0};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(interesting)) - 1);
    std::u16string units(size, u'x');
    for (char16_t& u : units)
        u = interesting[pick(rng)];
    return units;
}

TEST(Utf16Tally, EveryVariantAgreesWithTheReferenceAtEverySizeAndAlignment)
{
    std::mt19937 rng(99);
    for (const count::Utf16TallyVariant& variant : count::utf16TallyVariants()) {
        for (std::size_t size : kSizes) {
            // Mostly plain text, as real text is, and sometimes surrogates and NULs.
            for (bool plain : {true, false}) {
                std::u16string units = randomUnits(rng, size + 3);
                // Only surrogates are replaced; the NULs stay in both passes.
                if (plain)
                    for (char16_t& u : units)
                        if (u >= 0xD800 && u <= 0xDFFF)
                            u = u'я';
                // Starting one or two units in can leave a low surrogate first in the range with
                // its high half just before p. That half is outside the range, so no pair may be
                // counted for it.
                for (std::size_t offset = 0; offset < 3; ++offset) {
                    const char16_t* p = units.data() + offset;
                    EXPECT_EQ(variant.tally(p, size), count::tallyUtf16Reference(p, size))
                        << variant.name << " size " << size << " offset " << offset;
                }
            }
        }
    }
}

TEST(Utf16Tally, CountsAPairOnlyWhenTheHighSurrogateComesFirst)
{
    // Seven units: a proper pair, a space, the halves in reverse order, a space, and a lone high
    // surrogate. That is one pair and two spaces, doubled by the copy below to 54 units in all.
    // The last high surrogate is followed by an x in the first copy and by the end of the text in
    // the second.
    std::u16string text = u"\xD800\xDC00 \xDC00\xD800 \xD800";
    // Padded past one vector, so the fast path sees the pairs too.
    text += std::u16string(40, u'x') + text;
    const count::Utf16Tally t = count::tallyUtf16(text.data(), text.size());
    EXPECT_EQ(t.pairs, 2u);
    EXPECT_EQ(t.space, 4u);
    EXPECT_FALSE(t.nul);
}

TEST(FindNul16, FindsTheFirstNulAnywhere)
{
    for (std::size_t size : {1, 7, 8, 9, 40}) {
        // When at equals size no NUL is written, and the expected result is size itself, meaning
        // none was found. Otherwise a second NUL right after the first checks that the lower index
        // wins.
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

// Random bytes that are mostly well-formed UTF-8: whole code points, their lengths (1 to 4
// bytes) drawn with the weights given, with a damaged byte now and then, so both verdicts come
// up.
std::vector<unsigned char> mostlyUtf8(std::mt19937& rng, std::size_t size, int damageOneIn,
                                      const std::array<int, 4>& lengthWeights = {1, 1, 1, 1})
{
    std::vector<unsigned char> bytes;
    // Draws an index from 0 to 3, to which the lambda adds one to get a length in bytes. A weight
    // of 0 means that length is never drawn.
    std::discrete_distribution<int> lengthIndex(lengthWeights.begin(), lengthWeights.end());
    const auto length = [&lengthIndex](std::mt19937& r) { return lengthIndex(r) + 1; };
    std::uniform_int_distribution<int> any(0, 255);
    // The range includes both ends, so damage strikes after one code point in damageOneIn + 1 on
    // average. A damageOneIn of 0 turns it off through the check further down.
    std::uniform_int_distribution<int> damage(0, damageOneIn);
    // The lowest and highest code point of each encoded length, indexed by length minus one, so no
    // overlong form is produced.
    const std::uint32_t firsts[] = {0, 0x80, 0x800, 0x10000};
    const std::uint32_t lasts[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    while (bytes.size() < size) {
        const int n = length(rng);
        std::uint32_t cp =
            std::uniform_int_distribution<std::uint32_t>(firsts[n - 1], lasts[n - 1])(rng);
        // Surrogates have no well-formed UTF-8 encoding, so a drawn one becomes U+0416, which
        // takes two bytes instead of three.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0x416;
        if (cp < 0x80) {
            bytes.push_back(static_cast<unsigned char>(cp));
        } else if (cp < 0x800) {
            // The lead carries the high bits and each continuation byte the next six: 0x416 gives
            // 0xC0 | 0x10 and 0x80 | 0x16, that is D0 96.
            bytes.push_back(static_cast<unsigned char>(0xC0 | cp >> 6));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.push_back(static_cast<unsigned char>(0xE0 | cp >> 12));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else {
            bytes.push_back(static_cast<unsigned char>(0xF0 | cp >> 18));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F)));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        }
        // Overwrites the last byte when the length so far is even and the one before it when odd,
        // so leads and continuations are both hit. The new byte may equal the old or be valid in
        // its place, so damaged text is not always invalid; callers must ask the reference.
        if (damageOneIn > 0 && damage(rng) == 0)
            bytes[bytes.size() - 1 - (bytes.size() > 1 ? bytes.size() % 2 : 0)] =
                static_cast<unsigned char>(any(rng));
    }
    // The loop may overshoot by up to three bytes. Cutting back can split the last code point, so
    // even undamaged text may be invalid at its end.
    bytes.resize(size);
    return bytes;
}

TEST(Utf8Validator, AgreesWithTheOneByteReferenceOnRandomTextInRandomPieces)
{
    // Code points of every length alike; mostly one and two bytes with a longer one now and
    // then, as in a Russian text with dashes; and nothing longer than two bytes.
    const std::array<int, 4> mixes[] = {{1, 1, 1, 1}, {20, 20, 1, 1}, {1, 8, 0, 0}};
    for (const std::array<int, 4>& mix : mixes) {
        SCOPED_TRACE("length weights " + testing::PrintToString(mix));
        std::mt19937 rng(7);
        int valid = 0;
        for (int round = 0; round < 3000; ++round) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 600)(rng);
            // Every third round has no damage; the others pass a value from 50 to 449.
            const int damageOneIn = round % 3 == 0 ? 0 : 50 + round % 400;
            const std::vector<unsigned char> bytes = mostlyUtf8(rng, size, damageOneIn, mix);
            const bool expected = count::isValidUtf8Reference(bytes.data(), bytes.size());
            valid += expected;
            for (const count::Utf8Validator::Engine& engine : count::Utf8Validator::engines()) {
                count::Utf8Validator v(engine);
                // Seeded by the round, so each engine gets the same text cut at the same places.
                std::mt19937 pieces(round);
                // A text of size 0 is never fed, which also checks the verdict of an untouched
                // validator.
                for (std::size_t done = 0; done < size;) {
                    const std::size_t piece = std::min(
                        size - done, std::uniform_int_distribution<std::size_t>(1, 300)(pieces));
                    v.feed(bytes.data() + done, piece);
                    done += piece;
                }
                ASSERT_EQ(v.complete(), expected)
                    << engine.name << " round " << round << " size " << size;
            }
        }
        EXPECT_GT(valid, 500) << "the random text must exercise valid input too";
        EXPECT_LT(valid, 2500) << "the random text must exercise invalid input too";
    }
}

TEST(Utf8Validator, FindsEachKindOfErrorAtEveryPositionOfALongRun)
{
    // Passed on as C strings, so none of them may contain a zero byte: insert and strlen would
    // stop there.
    const char* faults[] = {
        "\xC0\x80",         "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\x80",         "\xD0\x41",     "\xE2\x82",         "\xFF"};
    const std::string good = "Привет, мир! ";
    for (const char* fault : faults) {
        for (std::size_t at = 0; at < 140; ++at) {
            std::string text;
            // The phrase is 22 bytes in UTF-8, so ten copies make 220. The largest position, 139,
            // then lies in the third 64-byte vector with text still following the fault.
            while (text.size() < 200)
                text += good;
            text.insert(std::min(at, text.size()), fault);
            // Insert only at character boundaries, so the fault is the only error.
            if (at > 0 && at < text.size() &&
                (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 &&
                text.compare(at, std::strlen(fault), fault) != 0)
                continue;
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            count::Utf8Validator v;
            v.feed(p, text.size());
            EXPECT_EQ(v.complete(), count::isValidUtf8Reference(p, text.size()))
                << testing::PrintToString(std::string(fault)) << " at " << at;
            // Asks for false outright as well, so a mistake shared by validator and reference
            // cannot pass. It also relies on complete() giving the same answer when called a
            // second time.
            EXPECT_FALSE(v.complete())
                << testing::PrintToString(std::string(fault)) << " at " << at;
        }
    }
}

struct Utf8Case
{
    // Built from a literal, it ends at the first zero byte; a case with a NUL inside would need an
    // explicit length.
    std::string bytes;
    bool valid;
};

TEST(Utf8Validator, AcceptsWellFormedTextFedInAnyPieces)
{
    // In the three failing cases around the 64-byte edge, the unfinished sequence ends at byte 63
    // and the byte that should continue it, at 64, is an 'a'. The error can be seen only by
    // carrying state from one vector to the next.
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
        // Sequences across the edge of the first 64-byte vector, with plain ASCII after them.
        {std::string(63, 'a') + "\xD0\x9F" + std::string(99, 'a'), true},
        {std::string(62, 'a') + "\xE2\x80\x94" + std::string(99, 'a'), true},
        {std::string(63, 'a') + "\xD0" + std::string(100, 'a'), false},
        {std::string(62, 'a') + "\xE2\x80" + std::string(100, 'a'), false},
        {std::string(61, 'a') + "\xF0\x9F\x98" + std::string(100, 'a'), false},
    };
    for (const Utf8Case& c : cases) {
        const std::string& text = c.bytes;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        // Cuts at every byte, including inside a character, so an unfinished sequence must survive
        // from one feed to the next. At 0 and at the full length one of the two feeds is empty and
        // must change nothing.
        for (std::size_t split = 0; split <= text.size(); ++split) {
            count::Utf8Validator v;
            v.feed(p, split);
            v.feed(p + split, text.size() - split);
            EXPECT_EQ(v.complete(), c.valid) << testing::PrintToString(text) << " split " << split;
        }
    }
}

} // namespace
