// Every kernel against its one-byte reference, once per target the kernels hold and this
// processor runs: Highway's test fixture makes their dispatch choose each target in turn, and
// each test first makes sure the kernels run the target it is compiled for.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further target, so this must be
// this file's own path as the include directories resolve it. Move or rename the file and this
// line has to change with it.
#define HWY_TARGET_INCLUDE "text/KernelTest.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "support/KernelInputs.h"
#include "support/KernelReferences.h"
#include "support/KernelTargets.h"
#include "text/Kernel.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Up to HWY_AFTER_NAMESPACE the compiler may use the instructions of this pass's target.
// HWY_NAMESPACE is another name in each pass, which keeps the functions below from being defined
// twice. Headers stay above this line, or their inline functions would be compiled for one target
// and shared with code that runs on others.
HWY_BEFORE_NAMESPACE();
namespace count_test::HWY_NAMESPACE {
using namespace kernel_inputs;

// TallySeesABytePastAsciiAnywhere picks a mode with at % 3, so a change in the number of entries
// has to be followed there.
const text::Continuation kModes[] = {text::Continuation::Always, text::Continuation::IfNonAscii,
                                     text::Continuation::Never};

// Around whole vectors of every width, and past the vector counts where lane counters widen.
const std::size_t kSizes[] = {0,  1,  15,       16,           17,    31,    32,    33,    63,
                              64, 65, 255 * 16, 255 * 32 + 1, 16320, 16321, 70000, 300000};

// The tally the reference gives, but for continuation bytes under Continuation::Never.
text::TextTally expectedText(const unsigned char* p, std::size_t size, text::Continuation mode)
{
    // The reference takes no mode, so its count has to be fitted to the mode asked for. Only Never
    // needs that: under IfNonAscii a text that is all ASCII has no continuation bytes, and the
    // count is zero either way.
    text::TextTally expected = text::tallyTextReference(p, size);
    if (mode == text::Continuation::Never)
        expected.tally.continuation = 0;
    return expected;
}

void TallyAgreesWithTheOneByteReferenceAtEverySizeAlignmentAndMode()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // The seed is fixed, so each target's pass starts from the same generator state and a failure
    // comes back on the next run.
    std::mt19937 rng(1234);
    for (std::size_t size : kSizes) {
        // The expected tally below pairs the counts with the full size, which holds only as long
        // as no end mark in these bytes stops the text early.
        const std::vector<unsigned char> bytes = randomBytes(rng, size, false);
        for (std::size_t offset = 0; offset < 7; ++offset) {
            const ExactCopy<unsigned char> copy(bytes.data(), size, offset);
            for (const text::Continuation mode : kModes) {
                text::ByteTally expected = text::tallyBytesReference(copy.data(), size);
                if (mode == text::Continuation::Never)
                    expected.continuation = 0;
                // The parentheses around the expected value are needed: the preprocessor does not
                // group by braces, and the comma inside them would give the macro a third
                // argument.
                EXPECT_EQ(text::tallyText(copy.data(), size, mode),
                          (text::TextTally{expected, size}))
                    << "mode " << int(mode) << " size " << size << " offset " << offset;
            }
        }
    }
}

void TallySeesABytePastAsciiAnywhere()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // 300 bytes are four 64-byte vectors and a rest of 44, so the odd byte passes through whole
    // vectors and the tail alike. The mode changes with the place: 63 is tried with Always, 64
    // with IfNonAscii and 65 with Never.
    for (std::size_t at = 0; at < 300; ++at) {
        std::vector<unsigned char> bytes(300, 'a');
        bytes[at] = 0xC3;
        EXPECT_TRUE(text::tallyText(bytes.data(), bytes.size(), kModes[at % 3]).tally.nonAscii)
            << "at " << at;
    }
    // 0x7F is the last ASCII value, so a comparison that is off by one would show here as a false
    // non-ASCII.
    const std::vector<unsigned char> ascii(300, 0x7F);
    for (const text::Continuation mode : kModes)
        EXPECT_FALSE(text::tallyText(ascii.data(), ascii.size(), mode).tally.nonAscii);
}

void TallyCountsARunOfOneByteLongerThanALaneCounterHolds()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // 255 vectors fill an 8-bit lane counter; one more must carry, not wrap.
    for (const unsigned char c : {'\n', '\r', ' ', '\x9F'}) {
        // 256 * 64 + 3 is 16387 bytes: 256 vectors of 64 bytes, one more than a lane counter
        // holds, and three bytes for the tail. Narrower vectors only make more rounds of it, 512
        // at 32 bytes.
        const std::vector<unsigned char> bytes(256 * 64 + 3, c);
        EXPECT_EQ(
            text::tallyText(bytes.data(), bytes.size(), text::Continuation::Always),
            (text::TextTally{text::tallyBytesReference(bytes.data(), bytes.size()), bytes.size()}))
            << "byte " << int(c);
    }
}

void TextEndsAtItsFirstEndMarkWhereverItFalls()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // Marks at the edges of vectors and of the stretches the lane counters are widened after,
    // in text that is ASCII, leaves ASCII only late, or is mostly past it; in text of whole
    // vectors and text with a partial last one.
    std::mt19937 rng(77);
    // 4000 bytes are exactly 125 vectors of 32 bytes or 250 of 16, while 4011 leaves 11 bytes over
    // at both widths. At 64 bytes both sizes end in a partial vector.
    for (const std::size_t size : {4000, 4011}) {
        // The 64 spare bytes are there because the text is taken from offset 0 or 3 and is size
        // bytes long from there, so it reaches up to three bytes past size.
        std::vector<unsigned char> ascii = randomBytes(rng, size + 64);
        for (unsigned char& b : ascii)
            b = b == text::kEndMark ? 'z' : b & 0x7F;
        // At offset 0 a mark at 1999 ends the text just before the byte set here, one at 2000
        // overwrites it, and one at 2001 stands right behind it. At offset 3 the byte is at place
        // 1997 of the text, ahead of all three.
        std::vector<unsigned char> lateNonAscii = ascii;
        lateNonAscii[2000] = 0xD0;
        std::vector<unsigned char> mixed = randomBytes(rng, size + 64);
        for (unsigned char& b : mixed)
            b = b == text::kEndMark ? 0xBF : b;
        // 960 is 15 vectors of 64 bytes, so 959 to 961 lie around the point where nibble counters
        // of that width are full. 3967 is the last byte of the 62nd such vector, and the two
        // places counted from size lie in the tail.
        const std::size_t marks[] = {0,   1,    63,   64,   65,   959,      960,
                                     961, 1999, 2000, 2001, 3967, size - 5, size - 1};
        for (const auto* base : {&ascii, &lateNonAscii, &mixed}) {
            for (std::size_t offset : {0, 3}) {
                for (const text::Continuation mode : kModes) {
                    for (std::size_t mark : marks) {
                        // A fresh copy for each mark, or the marks of earlier rounds would stay in
                        // and end the text too soon.
                        std::vector<unsigned char> bytes = *base;
                        bytes[offset + mark] = text::kEndMark;
                        // A second mark later on must not matter.
                        bytes[offset + (mark + 700) % size] = text::kEndMark;
                        const ExactCopy<unsigned char> copy(bytes.data() + offset, size, offset);
                        const text::TextTally got = text::tallyText(copy.data(), size, mode);
                        // The expected end comes from the reference and not from mark, because the
                        // second mark wraps round and can come first. For mark 3967 and size 4000
                        // it lands at 4667 % 4000 = 667, and the text ends there at the latest.
                        const text::TextTally want = expectedText(copy.data(), size, mode);
                        EXPECT_EQ(got, want) << "mode " << int(mode) << " mark " << mark
                                             << " offset " << offset << " size " << size << ": "
                                             << describe(got) << " against " << describe(want);
                    }
                    const unsigned char* p = base->data() + offset;
                    EXPECT_EQ(text::tallyText(p, size, mode), expectedText(p, size, mode))
                        << "without a mark, mode " << int(mode);
                }
            }
        }
    }
}

void TextTallyAgreesWithTheReferenceOnRandomTextAndLongRunsOfOneByte()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(4321);
    std::vector<std::vector<unsigned char>> texts;
    for (std::size_t size : kSizes) {
        // Random bytes hold a mark every few dozen; these are the texts that hardly ever do.
        std::vector<unsigned char> bytes = randomBytes(rng, size);
        // The generator is drawn from only when the byte is a mark. About one mark in 64 stays,
        // and the others become line feeds, which gives the kernels long stretches without an end.
        for (unsigned char& b : bytes)
            b = b == text::kEndMark && rng() % 64 != 0 ? '\n' : b;
        texts.push_back(bytes);
    }
    // Fifteen vectors fill a lane's nibble counter; longer runs must carry into the totals.
    for (const unsigned char c : {'\n', '\r', ' ', '\x9F', 'a'})
        texts.emplace_back(40 * 64 + 3, c);
    // The runs of one byte are 40 vectors of 64 bytes, more than two fills of fifteen, and three
    // bytes over. The first text is empty, and data() of an empty vector may be null, so the
    // kernel is also called with size 0 and such a pointer.
    for (const std::vector<unsigned char>& bytes : texts)
        for (const text::Continuation mode : kModes)
            EXPECT_EQ(text::tallyText(bytes.data(), bytes.size(), mode),
                      expectedText(bytes.data(), bytes.size(), mode))
                << "mode " << int(mode) << " size " << bytes.size();
}

void Utf16TallyAgreesWithTheReferenceAtEverySizeAndAlignment()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    std::mt19937 rng(99);
    // Past 4096 vectors of 32 units the 16-bit lane counters must widen.
    std::vector<std::size_t> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.push_back(4096 * 32 + 1);
    for (std::size_t size : sizes) {
        // Mostly plain text, as real text is, and sometimes surrogates and NULs.
        for (bool plain : {true, false}) {
            // The plain round replaces high and low surrogates alike, so it holds no pair at all.
            // The other round keeps the units as drawn, and pairs and lone surrogates are compared
            // there.
            std::u16string units = randomUnits(rng, size);
            if (plain)
                for (char16_t& u : units)
                    if (u >= 0xD800 && u <= 0xDFFF)
                        u = u'я';
            for (std::size_t offset = 0; offset < 3; ++offset) {
                const ExactCopy<char16_t> copy(units.data(), size, offset);
                EXPECT_EQ(text::tallyUtf16(copy.data(), size),
                          text::tallyUtf16Reference(copy.data(), size))
                    << "size " << size << " offset " << offset;
            }
        }
    }
}

void Utf16TallyCountsAPairOnlyWhenTheHighSurrogateComesFirst()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // Seven units with one true pair at the front. The low surrogate before a high one makes no
    // pair, and neither does the last high one, which is followed by an 'x' in the first copy and
    // by nothing in the second.
    std::u16string text = u"\xD800\xDC00 \xDC00\xD800 \xD800";
    // Padded past one vector, so the whole vectors see the pairs too.
    text += std::u16string(40, u'x') + text;
    const text::Utf16Tally t = text::tallyUtf16(text.data(), text.size());
    // The text is now 7 + 40 + 7 = 54 units, because the right-hand side was built from the old
    // text before it was appended. Each copy gives one pair and two spaces, hence 2 and 4; the
    // lone surrogates are simply not counted as pairs.
    EXPECT_EQ(t.pairs, 2u);
    EXPECT_EQ(t.space, 4u);
    EXPECT_FALSE(t.nul);
}

void FindNul16FindsTheFirstNulAnywhere()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    for (std::size_t size : {1, 7, 8, 9, 40, 100}) {
        // In the last round at equals size and no NUL is put in, so the kernel has to return size
        // for "none found".
        for (std::size_t at = 0; at <= size; ++at) {
            std::u16string text(size, u'x');
            if (at < size)
                text[at] = u'\0';
            // With a second NUL right behind the first, a kernel that picks the wrong match inside
            // one vector returns at + 1 and fails.
            if (at + 1 < size)
                text[at + 1] = u'\0';
            const ExactCopy<char16_t> copy(text.data(), size, 0);
            EXPECT_EQ(text::findNul16(copy.data(), size), at) << "size " << size;
        }
    }
}

void Utf8ValidatorAgreesWithTheReferenceOnRandomTextInRandomPieces()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // Code points of every length alike; mostly one and two bytes with a longer one now and
    // then, as in a Russian text with dashes; and nothing longer than two bytes.
    const std::array<int, 4> mixes[] = {{1, 1, 1, 1}, {20, 20, 1, 1}, {1, 8, 0, 0}};
    for (const std::array<int, 4>& mix : mixes) {
        SCOPED_TRACE("length weights " + testing::PrintToString(mix));
        std::mt19937 rng(7);
        int valid = 0;
        for (int round = 0; round < 3000; ++round) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 600)(rng);
            // Each third round asks for no damage. The others pass 50 to 449, for example 51 in
            // round 1 and 50 again in round 400, so the errors come at different densities.
            const int damageOneIn = round % 3 == 0 ? 0 : 50 + round % 400;
            const std::vector<unsigned char> bytes = mostlyUtf8(rng, size, damageOneIn, mix);
            const bool expected = text::isValidUtf8Reference(bytes.data(), bytes.size());
            valid += expected;
            text::Utf8Validator v;
            // The cuts have a generator of their own, seeded with the round. Changing how a text
            // is cut therefore leaves the texts of later rounds as they were.
            std::mt19937 pieces(round);
            // For an empty text the loop does not run, and complete() is asked of a validator that
            // was never fed.
            for (std::size_t done = 0; done < size;) {
                const std::size_t piece = std::min(
                    size - done, std::uniform_int_distribution<std::size_t>(1, 300)(pieces));
                // The copy of a piece is gone before the next one is fed. A sequence cut between
                // two pieces can be judged only from what the validator keeps itself, not by
                // looking back through the old pointer.
                const ExactCopy<unsigned char> copy(bytes.data() + done, piece, 0);
                v.feed(copy.data(), piece);
                done += piece;
            }
            ASSERT_EQ(v.complete(), expected) << "round " << round << " size " << size;
        }
        // Without both bounds the comparison could pass while the generator gave only one kind of
        // text, which would say nothing about the other answer.
        EXPECT_GT(valid, 500) << "the random text must exercise valid input too";
        EXPECT_LT(valid, 2500) << "the random text must exercise invalid input too";
    }
}

void Utf8ValidatorFindsEachKindOfErrorAtEveryPositionOfALongRun()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    const char* faults[] = {"\xC0\x80",
                            "\xE0\x9F\xBF",
                            "\xED\xA0\x80",
                            "\xF0\x8F\xBF\xBF",
                            "\xF4\x90\x80\x80",
                            "\xF5\x80\x80\x80",
                            "\x80",
                            "\xD0\x41",
                            "\xE2\x82",
                            "\xFF",
                            "\xC1",
                            "\xE2\x80\xD0"};
    const std::string good = "Привет, мир! ";
    for (const char* fault : faults) {
        // The sentence is 22 bytes long and is repeated ten times, to 220 bytes. Places 0 to 139
        // run through two whole 64-byte vectors and into a third, with at least 81 bytes of text
        // behind the fault.
        for (std::size_t at = 0; at < 140; ++at) {
            std::string text;
            while (text.size() < 200)
                text += good;
            text.insert(std::min(at, text.size()), fault);
            // Insert only at character boundaries, so the fault is the only error.
            if (at > 0 && at < text.size() &&
                (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 &&
                text.compare(at, std::strlen(fault), fault) != 0)
                continue;
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            text::Utf8Validator v;
            v.feed(p, text.size());
            EXPECT_EQ(v.complete(), text::isValidUtf8Reference(p, text.size()))
                << testing::PrintToString(std::string(fault)) << " at " << at;
            // Agreeing with the reference is not enough here, since both could accept the same
            // fault. This check states the answer outright.
            EXPECT_FALSE(v.complete())
                << testing::PrintToString(std::string(fault)) << " at " << at;
        }
    }
}

struct Utf8Case
{
    // A case given as a plain literal ends at its first zero byte, because std::string takes it
    // from a pointer. A case with a NUL inside would need its length given.
    std::string bytes;
    bool valid;
};

void Utf8ValidatorAcceptsWellFormedTextFedInAnyPieces()
{
    ASSERT_EQ(text::kernelTargetInUse(), HWY_TARGET);
    // The edge cases are built by counting bytes. After 63 letters, D0 is byte 63 and its 9F is
    // byte 64, the first of the next vector. In the last two, 62 + 4 + 59 = 125, so F0 9F 98 fill
    // bytes 125 to 127 and the closing 80 is byte 128; the last case leaves that 80 out.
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
        // The same across the edge of the second one, after two-byte sequences.
        {std::string(64, 'a') + std::string(30, '\xD0') + std::string(3, 'a') + "\xE2\x80\x94" +
             std::string(99, 'a'),
         false},
        {std::string(62, 'a') + "\xD0\x9F\xD0\x9F" + std::string(59, 'a') + "\xF0\x9F\x98\x80" +
             std::string(99, 'a'),
         true},
        {std::string(62, 'a') + "\xD0\x9F\xD0\x9F" + std::string(59, 'a') + "\xF0\x9F\x98" +
             std::string(99, 'a'),
         false},
    };
    for (const Utf8Case& c : cases) {
        const std::string& text = c.bytes;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        // Both ends are included, so one of the two pieces is empty at split 0 and at the full
        // size. An empty piece must not settle or forget an open sequence: "\xD0" followed by
        // nothing is still invalid.
        for (std::size_t split = 0; split <= text.size(); ++split) {
            text::Utf8Validator v;
            v.feed(p, split);
            v.feed(p + split, text.size() - split);
            EXPECT_EQ(v.complete(), c.valid) << testing::PrintToString(text) << " split " << split;
        }
    }
}

} // namespace count_test::HWY_NAMESPACE
// From here on the code is compiled for the baseline again, which matters because the tests below
// have to start on any processor the program runs on.
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace count_test {

// HWY_ONCE holds in one pass only, when the functions of all targets are declared, so that the
// tables of per-target pointers can be made and each test is registered once. A new test function
// above needs its own line here; without one it compiles but does not run.
HWY_BEFORE_TEST(KernelOnEveryTarget);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget,
                      TallyAgreesWithTheOneByteReferenceAtEverySizeAlignmentAndMode);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, TallySeesABytePastAsciiAnywhere);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, TallyCountsARunOfOneByteLongerThanALaneCounterHolds);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, TextEndsAtItsFirstEndMarkWhereverItFalls);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget,
                      TextTallyAgreesWithTheReferenceOnRandomTextAndLongRunsOfOneByte);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, Utf16TallyAgreesWithTheReferenceAtEverySizeAndAlignment);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, Utf16TallyCountsAPairOnlyWhenTheHighSurrogateComesFirst);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, FindNul16FindsTheFirstNulAnywhere);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget,
                      Utf8ValidatorAgreesWithTheReferenceOnRandomTextInRandomPieces);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget,
                      Utf8ValidatorFindsEachKindOfErrorAtEveryPositionOfALongRun);
HWY_EXPORT_AND_TEST_P(KernelOnEveryTarget, Utf8ValidatorAcceptsWellFormedTextFedInAnyPieces);

// Tests, fuzzers and the benchmark force a target on the kernels the program runs, through
// Highway's own choice of target.
TEST(KernelTargets, ForcingATargetMakesTheKernelsRunItInEveryThreadUntilReleased)
{
    const std::vector<text::KernelTarget> targets = text::supportedKernelTargets();
    ASSERT_FALSE(targets.empty());
    const std::string text = "Съешь же ещё этих мягких булок,\r\nда выпей чаю.\x1A tail";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (const text::KernelTarget& target : targets) {
        text::useKernelTarget(target.bits);
        EXPECT_EQ(text::kernelTargetInUse(), target.bits) << target.name;
        // Zero is no target's bit, so a thread that never wrote the value fails the check. join()
        // comes before the read, which is why a plain variable will do.
        std::int64_t inThread = 0;
        std::thread([&inThread] { inThread = text::kernelTargetInUse(); }).join();
        EXPECT_EQ(inThread, target.bits) << target.name << " in another thread";
        EXPECT_EQ(text::tallyText(p, text.size(), text::Continuation::Always),
                  text::tallyTextReference(p, text.size()))
            << target.name;
    }
    // The choice holds for the whole process, and without this call later tests would stay on the
    // last target of the list. The loop uses EXPECT and not ASSERT, so a failed check does not
    // return before this line.
    text::useKernelTarget(0);
    EXPECT_EQ(text::kernelTargetInUse(), targets.front().bits) << "back to the best target";
}

TEST(KernelTargets, ListsHighwaysNamesInLowerCaseBestFirstEndingWithThePortableTarget)
{
    const std::vector<text::KernelTarget> targets = text::supportedKernelTargets();
    ASSERT_FALSE(targets.empty());
    for (std::size_t k = 0; k < targets.size(); ++k) {
        std::string lower = hwy::TargetName(targets[k].bits);
        // tolower is undefined for negative values other than EOF, hence the unsigned char
        // parameter.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // One side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(targets[k].name, lower);
        if (k > 0) {
            // The comparison is strict, so a target listed twice fails as well.
            EXPECT_LT(targets[k - 1].bits, targets[k].bits) << "a lower bit is a better target";
        }
    }
    // Which of the two portable targets is compiled in depends on the build, so either may end the
    // list.
    EXPECT_TRUE(targets.back().bits == HWY_SCALAR || targets.back().bits == HWY_EMU128)
        << targets.back().name;
}

TEST(KernelTargets, RefusesToForceATargetThisProcessorCannotRun)
{
    const std::vector<text::KernelTarget> targets = text::supportedKernelTargets();
    const std::int64_t before = text::kernelTargetInUse();
    // Some of these always lack, whatever the machine: they are of other architectures.
    for (const std::int64_t target : {HWY_AVX3_DL, HWY_AVX2, HWY_NEON, HWY_SVE2}) {
        // A target this machine supports may be forced and is passed over. An x86 processor still
        // leaves the two Arm targets to refuse, and an Arm one the two AVX targets.
        if (std::any_of(targets.begin(), targets.end(),
                        [target](const text::KernelTarget& t) { return t.bits == target; }))
            continue;
        EXPECT_THROW(text::useKernelTarget(target), std::invalid_argument)
            << hwy::TargetName(target);
        // A refused call must leave the choice untouched. It is compared with the target found at
        // the start, so the test does not depend on that being the best one.
        EXPECT_EQ(text::kernelTargetInUse(), before);
    }
}

} // namespace count_test
#endif // HWY_ONCE
