/*
 * Runs runCount from end to end against a fake window and a fake clipboard, then compares what the
 * window recorded: the report lines, the bar's maxima and positions, the message rounds and the
 * order of the calls. Settings in a RunIo choose the path a run takes, by one thread or two, and
 * can put a scripted read or clock in place of the real one. Most two-thread checks run the same
 * input both ways and want equal records, and some also compare the number with a count worked out
 * by hand. Files are real ones in a temporary folder, and FIFOs, pipes and standard input are set
 * up through system calls.
 */
#include "count/CountRun.h"

#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/TextSources.h"
#include "support/KernelReferences.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>

using count::runCount;
using Lines = std::vector<std::string>;

namespace {

// Passed to every run here, so a price typed as 3149,7 parses and the expected lines read 0,1 and
// not 0.1.
const count::Separators kComma{",", " "};

using platform::ReadCall;
using platform::ReadResult;

// The real read, with the signature of RunIo's read. The scripted reads below hand over to it for
// whatever they do not alter, so the bytes they return still come from the file.
ReadResult plainRead(const platform::File& file, void* buffer, std::size_t size,
                     std::int64_t offset)
{
    return file.read(buffer, size, offset);
}

// The unit in which the tests place marks, pairs and failures. ABrokenPipeIsTheEndOfTheText holds
// it to 65536: there the second block fails and the count must be the first block's bytes.
constexpr std::size_t kBlock = count::TextFileReader::kChunkSize;

// A read of a regular file that fails with error for the failing-th block (from 1), whichever
// thread reads it, and reads normally otherwise; calls counts every read.
ReadCall readFailingAt(int failing, platform::Failure error, std::atomic<int>& calls)
{
    // The counter is captured by reference, so it must outlive the run. It is atomic because a run
    // that reads ahead may call this from a second thread.
    return [failing, error, &calls](const platform::File& file, void* buffer, std::size_t size,
                                    std::int64_t offset) -> ReadResult {
        ++calls;
        // The block is known by its offset and not by how many calls came before, since the order
        // of calls is not settled with two threads. With failing = 2 the offset is 1 * 65536. Only
        // a read that starts exactly there fails, so the blocks read must be kBlock long.
        if (offset == static_cast<std::int64_t>((failing - 1) * kBlock))
            return {0, error};
        return plainRead(file, buffer, size, offset);
    };
}

// Ticks after every stretch; shared: a clipboard text of any length is measured by two threads.
count::RunIo everyStretch(bool shared = false)
{
    count::RunIo io;
    // With an interval of zero, any time that has passed is enough, so ticks and bar moves depend
    // on the stretches done and not on the machine's speed. Tests that compare positions or rounds
    // exactly rely on this.
    io.tickInterval = std::chrono::nanoseconds(0);
    io.progressInterval = std::chrono::nanoseconds(0);
    // A threshold on the text's length: 0 is reached by any text, while SIZE_MAX is out of reach
    // of a real one, which keeps the measuring on one thread.
    io.sharedMeasureFrom = shared ? 0 : SIZE_MAX;
    // The processor count is given so that the choice of two threads does not hang on the machine
    // running the test.
    if (shared)
        io.processors = 2;
    return io;
}

// A regular file of any size read ahead by a second thread, or read in turn.
count::RunIo readingAhead(bool ahead, count::RunIo io = {})
{
    // The same kind of threshold, for the file's size. Because io comes in by value with its other
    // settings kept, calls can be layered: readingAhead(true, everyStretch()) has zero intervals
    // as well, and a read set beforehand stays in place.
    io.readAheadFrom = ahead ? 0 : INT64_MAX;
    // Blocks of the reader's size, so that the edges the tests place things around are the
    // edges of both threads' blocks too.
    io.aheadChunkSize = kBlock;
    if (ahead)
        io.processors = 2;
    return io;
}

const char* readingName(bool ahead)
{
    return ahead ? "read ahead" : "read in turn";
}

// The bytes of a UTF-16 file in either byte order, with its byte-order mark.
std::string utf16File(const std::u16string& text, bool little, bool mark = true)
{
    // The byte order matters most for letters that have 0x1A as one of their bytes. The capital К
    // is U+041A, so it is written 1A 04 in little endian and 04 1A in big endian, and a search for
    // the end mark byte by byte would stop there.
    std::string bytes;
    if (mark)
        bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        // The braces make a string of exactly two chars, so a zero byte is kept: the letter a
        // becomes 61 00 and does not end the text.
        bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

// A test name made of the letters and digits of the row's description.
template <typename Case> std::string nameFromWhat(const testing::TestParamInfo<Case>& info)
{
    // GoogleTest takes letters and digits in a parameterised test's name but not spaces or
    // punctuation, and the names within a suite must differ. "block size 1-2" becomes blocksize12,
    // so two descriptions that differ only in what is dropped here would clash.
    std::string name;
    // The cast keeps a char with its high bit set from reaching isalnum as a negative number, for
    // which the call is undefined.
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

// One clipboard run: the text, the window's settings and the whole report expected. The price and
// block size are kept as typed text and not as numbers, so that entries which do not parse can be
// rows too.
struct ClipboardCase
{
    const char* what;
    std::u16string text;
    bool skipSpaces;
    // The price of blockSize characters, not of one: a cost of 100 with a block size of 1000 gives
    // 0,1 a character.
    const char* cost;
    const char* blockSize;
    // The complete memo in order, beginning with the line that names the source, so a line too
    // many fails the row as surely as a missing one.
    Lines report;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's own namespace.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const ClipboardCase& c, std::ostream* os)
{
    *os << c.what;
}

class ClipboardRun : public testing::TestWithParam<ClipboardCase>
{
};

// The checks after the report hold for rows that end in the error line too: whatever the outcome,
// the run must show the result page, put the bar back to 0 and take the text from the clipboard no
// more than once.
TEST_P(ClipboardRun, ReportsTheCountAndPrices)
{
    const ClipboardCase& c = GetParam();
    FakeWindow window;
    window.passSpace = c.skipSpaces;
    window.price = c.cost;
    window.blockSize = c.blockSize;
    FakeClipboard clipboard;
    clipboard.content = c.text;
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.memo, c.report) << c.what;
    EXPECT_EQ(window.page, 1) << "the result page comes to the front";
    EXPECT_EQ(window.positions.back(), 0) << "the progress position ends at 0";
    EXPECT_EQ(clipboard.takes, 1) << "the clipboard text is taken once";
}

// Held as std::string so that kFound + "3" joins two texts in the tables below.
const std::string kClip = count::lines::kClipboard;
const std::string kFound = count::lines::kFound;

// In the priced row 250 characters at 100 per 1000 give 100 * 250 / 1000 = 25. "$10" is
// hexadecimal for 16, so one character costs 1 / 16 = 0,0625 and four cost 0,25. A block size or
// price that is zero, negative or unreadable leaves out the price lines without an error. In the
// overflow rows the product reaches 1e4933, beyond the extended maximum of about 1.19e4932, and
// the lines written before the total stay in the report.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardRun,
    testing::Values(
        ClipboardCase{"a space does not count", u"ab c", true, "0", "1000", {kClip, kFound + "3"}},
        ClipboardCase{"a space counts", u"ab c", false, "0", "1000", {kClip, kFound + "4"}},
        ClipboardCase{
            "line breaks never count", u"a\r\nb\r\n", false, "0", "1000", {kClip, kFound + "2"}},
        ClipboardCase{"only blanks", u"  \r\n \n", true, "0", "1000", {kClip, kFound + "0"}},
        ClipboardCase{"tabs, 0x1A and no-break spaces count",
                      u"\t\x1A\u00A0\f",
                      true,
                      "0",
                      "1000",
                      {kClip, kFound + "4"}},
        ClipboardCase{"the text ends at a NUL",
                      std::u16string(u"ab\0cd", 5),
                      true,
                      "0",
                      "1000",
                      {kClip, kFound + "2"}},
        ClipboardCase{"a Russian letter is one character",
                      u"Привет мир",
                      true,
                      "0",
                      "1000",
                      {kClip, kFound + "9"}},
        ClipboardCase{"a surrogate pair is one character",
                      u"\U0001F600 a",
                      true,
                      "0",
                      "1000",
                      {kClip, kFound + "2"}},
        ClipboardCase{"a lone surrogate is one character",
                      u"\xD800x\xDC00",
                      true,
                      "0",
                      "1000",
                      {kClip, kFound + "3"}},
        ClipboardCase{"an empty text fails the progress maximum",
                      u"",
                      true,
                      "0",
                      "1000",
                      {kClip, count::lines::kError}},
        ClipboardCase{"a text of a NUL alone is empty",
                      std::u16string(1, u'\0'),
                      true,
                      "0",
                      "1000",
                      {kClip, count::lines::kError}},
        ClipboardCase{
            "priced",
            std::u16string(250, u'x'),
            true,
            "100",
            "1000",
            {kClip, kFound + "250", "Стоимость одного символа: 0,1", "-----", "Итого: 25р"}},
        ClipboardCase{"block size 0", u"abc", true, "100", "0", {kClip, kFound + "3"}},
        ClipboardCase{"negative block size", u"abc", true, "100", "-5", {kClip, kFound + "3"}},
        ClipboardCase{
            "block size with a trailing space", u"abc", true, "100", "12 ", {kClip, kFound + "3"}},
        ClipboardCase{"block size 1-2", u"abc", true, "100", "1-2", {kClip, kFound + "3"}},
        ClipboardCase{"price 0", u"abc", true, "0", "1000", {kClip, kFound + "3"}},
        ClipboardCase{"negative price", u"abc", true, "-3", "1000", {kClip, kFound + "3"}},
        ClipboardCase{
            "price that does not parse", u"abc", true, "1,,2", "1000", {kClip, kFound + "3"}},
        ClipboardCase{"a total past the extended range fails the run",
                      std::u16string(100, u'x'),
                      true,
                      "1e4931",
                      "1",
                      {kClip, kFound + "100", "Стоимость одного символа: 1E4931", "-----",
                       count::lines::kError}},
        // The total is (price × count) ÷ block size, multiplied first: the two orders differ
        // where the product leaves the extended range, and in the last digit shown.
        ClipboardCase{"a product past the extended range fails though the quotient would not",
                      std::u16string(1000, u'x'),
                      true,
                      "1e4930",
                      "1000",
                      {kClip, kFound + "1000", "Стоимость одного символа: 1E4927", "-----",
                       count::lines::kError}},
        ClipboardCase{"the total is rounded from the product divided once",
                      std::u16string(7'624'861, u'x'),
                      true,
                      "3149,7",
                      "3101",
                      {kClip, kFound + "7624861", "Стоимость одного символа: 1,01570461141567",
                       "-----", "Итого: 7744606,47910352р"}},
        ClipboardCase{
            "hexadecimal block size",
            u"abcd",
            true,
            "1",
            "$10",
            {kClip, kFound + "4", "Стоимость одного символа: 0,0625", "-----", "Итого: 0,25р"}}),
    nameFromWhat<ClipboardCase>);

// A clipboard without text gives two lines after the source's name: the reason, then the general
// error line.
TEST(ClipboardRunFailure, NoTextOfferedReportsItAndFails)
{
    FakeWindow window;
    FakeClipboard clipboard;
    clipboard.offersText = false;
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.memo, (Lines{kClip, count::lines::kNoText, count::lines::kError}));
}

// A locked clipboard reports the same as one with no text, and the window is still left as after a
// good run, with the result page in front and the bar at 0.
TEST(ClipboardRunFailure, AClipboardThatCannotBeReadEndsInTheErrorLine)
{
    FakeWindow window;
    FakeClipboard clipboard;
    clipboard.offersText = false;
    clipboard.locked = true;
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.memo, (Lines{kClip, count::lines::kNoText, count::lines::kError}));
    EXPECT_EQ(window.page, 1);
    EXPECT_EQ(window.positions.back(), 0);
}

// The fields cannot change while the prices are worked out (no messages are handled then), so
// each is read once.
TEST(CountRunOrder, FollowsTheStepsInOrderAndReadsEachPriceFieldOnce)
{
    FakeWindow window;
    window.price = "100";
    FakeClipboard clipboard;
    clipboard.content = u"x";
    runCount(window, clipboard, kComma);
    // The maximum 0 is the one character's index. The file option is looked at only after the
    // clipboard has been dealt with, and the block size (rseFor) is read before the price
    // (ceCost). The comparison is exact, so an added read of a field breaks the test even if the
    // report stays the same. Bar positions are not part of the trace and are checked below it.
    const Lines expected{"ClearMemo",
                         "rbBuffer",
                         "append Буфер обмена.",
                         "max 0",
                         "rbFile",
                         "page 1",
                         "append Найдено символов: 1",
                         "rseFor",
                         "ceCost",
                         "append Стоимость одного символа: 0,1",
                         "append -----",
                         "append Итого: 0,1р"};
    EXPECT_EQ(window.trace, expected);
    EXPECT_EQ(window.positions.front(), 0);
    EXPECT_EQ(window.positions.back(), 0);
}

// The block size is read first, and one that does not parse ends the pricing there. This holds
// that order in place: reading both fields up front would give one price read and not none.
TEST(CountRunOrder, ThePriceIsNotReadWhenTheBlockSizeFails)
{
    FakeWindow window;
    window.price = "100";
    window.blockSize = "x";
    FakeClipboard clipboard;
    clipboard.content = u"abc";
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.priceReads, 0);
}

TEST(CountRunProgress, OneLetterSetsMaximumZeroAndEndsAtThatCharacter)
{
    FakeWindow window;
    FakeClipboard clipboard;
    clipboard.content = u"a";
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{0}));
    // Three moves that all happen to be 0: the start, the index of the only character examined,
    // and the reset at the end.
    EXPECT_EQ(window.positions, (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(window.memo.back(), kFound + "1");
}

TEST(CountRunProgress, PositionsFollowTheCodePointsExaminedUpToTheLast)
{
    // Enough text for several stretches, with pairs so units and code points differ.
    std::u16string text;
    // Each round adds four units but three code points, so the text has 400000 units and 300000
    // characters. A bar or a count that followed units would end a third too high.
    for (int i = 0; i < 100000; ++i)
        text += u"ab\U0001F600";
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "measured by two threads" : "measured by one thread");
        FakeWindow window;
        FakeClipboard clipboard;
        clipboard.content = text;
        runCount(window, clipboard, kComma, everyStretch(shared));
        const std::int64_t length = 300000;
        EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{length - 1}));
        // An assertion and not an expectation, because the lines below step into the vector from
        // both ends and need these elements to exist.
        ASSERT_GE(window.positions.size(), 4u);
        // The last element is the reset to 0, which would break the ascending order, so it is left
        // out along with the opening move. The element before it must be the last character's
        // index, 299999.
        EXPECT_TRUE(std::is_sorted(window.positions.begin() + 1, window.positions.end() - 1));
        EXPECT_EQ(window.positions[window.positions.size() - 2], length - 1);
        EXPECT_GT(window.messageRounds, 2) << "the window handles its messages during a long run";
        EXPECT_EQ(window.memo.back(), kFound + std::to_string(length));
    }
}

// Code points before the first NUL that are neither line breaks nor spaces, one unit at a time.
std::int64_t countedByHand(const std::u16string& text)
{
    // Spaces are always passed over here, so the result can be compared only with runs whose
    // skip-spaces option is on.
    std::int64_t n = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) {
        const char16_t u = text[i];
        // A high surrogate followed by a low one moves i past the low one, and the pair then
        // counts once through u, which still holds the high one. A surrogate without its partner
        // takes no such step and counts by itself: D83D DE00 a gives 2, and D83D a gives 2 as
        // well.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            ++i;
        n += u != u'\n' && u != u'\r' && u != u' ';
    }
    return n;
}

TEST(CountRunSharedMeasure, WhateverLiesWhereTheThreadsMeetCountsAsWithOneThread)
{
    // A surrogate pair, a NUL or a lone surrogate at every place around the middle and around
    // each edge of the 64 Ki-unit stretches the text is measured in, so one of them straddles or
    // starts each thread's part, whatever the exact split.
    struct Planted
    {
        const char* what;
        std::u16string units;
    };
    // The last entry has a NUL between the two halves of a pair. The text must end after the high
    // half, which counts as one, and the halves must not be joined across the NUL.
    const Planted planted[] = {{"pair", u"\U0001F600"},
                               {"NUL", std::u16string(1, u'\0')},
                               {"lone high", u"\xD83D"},
                               {"lone low", u"\xDE00"},
                               {"high, NUL, low", std::u16string{0xD83D, 0, 0xDE00}}};
    // The two shortest texts leave a thread's part with a unit or two, 4001 units fit in one
    // stretch, and 300000 cover several.
    for (const std::size_t size :
         {std::size_t{2}, std::size_t{3}, std::size_t{4001}, std::size_t{300000}}) {
        std::u16string base;
        // Blanks and line breaks at steps of 7 and 11 make the filler uneven, so a unit counted
        // twice or passed over at a seam is less likely to be hidden by an equal neighbour.
        for (std::size_t i = 0; i < size; ++i)
            base += i % 7 == 0 ? u' ' : i % 11 == 0 ? u'\n' : u'a';
        std::vector<std::size_t> places;
        // The first edge is the middle and the next ones are multiples of 65536. For 300000 units
        // they are 150000, 65536, 131072, 196608 and 262144, each with seven places from three
        // before to three after. For 4001 units only the middle, 2000, is left, since 65536 is
        // already past the end. Near the start the range is cut at 0 so that the unsigned
        // subtraction cannot wrap.
        for (std::size_t edge = size / 2, k = 1; edge < size; edge = k++ * 64 * 1024)
            for (std::size_t at = edge >= 3 ? edge - 3 : 0; at <= edge + 3 && at < size; ++at)
                places.push_back(at);
        for (const Planted& p : planted) {
            for (const std::size_t at : places) {
                std::u16string text = base;
                // Only as many units are replaced as remain, while the whole of p.units goes in,
                // so the text can grow: a pair put at 1 in a text of 2 units makes 3. That is why
                // the trace below names text.size() and not size.
                text.replace(at, std::min(p.units.size(), size - at), p.units);
                SCOPED_TRACE(std::string(p.what) + " at " + std::to_string(at) + " of " +
                             std::to_string(text.size()));
                FakeWindow one, two;
                FakeClipboard clipboard;
                clipboard.content = text;
                runCount(one, clipboard, kComma, everyStretch(false));
                runCount(two, clipboard, kComma, everyStretch(true));
                // An empty text fails the run: its progress bar cannot take the maximum -1.
                const bool empty = text[0] == 0;
                // The two-thread result is held against the hand count first and against the
                // one-thread run after, so an error common to both paths would still show.
                EXPECT_EQ(two.memo.back(), empty ? std::string(count::lines::kError)
                                                 : kFound + std::to_string(countedByHand(text)));
                EXPECT_EQ(two.memo, one.memo);
                EXPECT_EQ(two.maxima, one.maxima);
                EXPECT_EQ(two.positions.back(), 0);
            }
        }
    }
}

// True once the run has examined characters past the first: its progress has moved.
bool examining(const FakeWindow& w)
{
    // While the text is still being measured the bar has not left 0, so this tells the measuring
    // phase from the examining one without asking the run itself.
    return !w.positions.empty() && w.positions.back() > 0;
}

TEST(CountRunOptions, SkipSpacesChangedDuringARunAppliesToTheRestOfTheText)
{
    FakeWindow window;
    window.passSpace = true;
    // The option stays on through the measuring and goes off at the first round after the bar has
    // moved. By then some of the 1048576 spaces have been passed over and the rest are still to
    // come, so the count must lie strictly between the two ends. The exact number is left open.
    window.onMessages = [](FakeWindow& w) {
        if (examining(w))
            w.passSpace = false;
    };
    FakeClipboard clipboard;
    clipboard.content = std::u16string(1 << 20, u' ');
    runCount(window, clipboard, kComma, everyStretch());
    const std::int64_t found = std::stoll(window.memo.back().substr(kFound.size()));
    EXPECT_GT(found, 0) << "spaces count once the option is off";
    EXPECT_LT(found, 1 << 20) << "spaces examined before the change did not count";
}

// Here the option goes off at the very first round, which comes during measuring, when no
// character has been examined. The run must read the option while examining and not keep its value
// from the start, so all 1048576 spaces count.
TEST(CountRunOptions, SkipSpacesChangedWhileALongTextIsMeasuredAppliesFromTheStart)
{
    FakeWindow window;
    window.onMessages = [](FakeWindow& w) { w.passSpace = false; };
    FakeClipboard clipboard;
    clipboard.content = std::u16string(1 << 20, u' ');
    runCount(window, clipboard, kComma, everyStretch());
    EXPECT_EQ(window.memo.back(), kFound + std::to_string(1 << 20));
}

// One moment at which a second run starts inside the first, with the maxima the window should have
// been given by the end.
struct NestedRunCase
{
    const char* when;
    bool duringExamination;
    // If the nested run comes during measuring, the outer one has not set a maximum yet and does
    // not set one later, which leaves the 2 of the three-letter text. If it comes during
    // examining, the outer run's 199999 is already there and the 2 follows it.
    std::vector<std::int64_t> maxima;
};

TEST(CountRunConcurrency, ANestedRunEmptiesTheReportAndTheOuterRunAppendsTheRest)
{
    // The window handles messages while a long text is measured and while it is examined; a
    // nested run may come at either moment, and its maximum stays in force.
    const NestedRunCase cases[] = {{"while measuring", false, {2}},
                                   {"while examining", true, {199999, 2}}};
    for (const NestedRunCase& c : cases) {
        for (const bool shared : {false, true}) {
            SCOPED_TRACE(shared ? "measured by two threads" : "measured by one thread");
            FakeWindow window;
            FakeClipboard clipboard;
            clipboard.content = std::u16string(200000, u'x');
            FakeClipboard nestedClipboard;
            nestedClipboard.content = u"abc";
            bool nested = false;
            window.onMessages = [&](FakeWindow& w) {
                // The nested run uses the same window and so comes back to this callback with its
                // own message rounds. The flag is set before the call below, for otherwise each
                // nested run could start another.
                if (nested || examining(w) != c.duringExamination)
                    return;
                nested = true;
                runCount(w, nestedClipboard, kComma);
            };
            runCount(window, clipboard, kComma, everyStretch(shared));
            EXPECT_TRUE(nested) << c.when;
            // The nested run clears the memo and with it the outer run's source line, then writes
            // its own two lines. The outer run goes on from where it was and adds only its total.
            EXPECT_EQ(window.memo, (Lines{kClip, kFound + "3", kFound + "200000"})) << c.when;
            EXPECT_EQ(window.maxima, c.maxima) << c.when;
            EXPECT_EQ(window.positions.back(), 0) << c.when;
        }
    }
}

TEST(CountRunConcurrency, AFileNameTypedDuringARunEmptiesTheReportAndTheRunGoesOn)
{
    FakeWindow window;
    FakeClipboard clipboard;
    clipboard.content = std::u16string(200000, u'x');
    // The memo is emptied at every round, so the source line written at the start is lost. The
    // total is written after the last round and is all that remains.
    window.onMessages = [](FakeWindow& w) { w.memo.clear(); };
    runCount(window, clipboard, kComma, everyStretch());
    EXPECT_EQ(window.memo, (Lines{kFound + "200000"}));
}

// The common ground of the file tests: a temporary folder, a clipboard that most of them leave
// alone, and windows set to count a file.
class FileRun : public testing::Test
{
protected:
    // Checks the file option and clears the clipboard one. The price is left as FakeWindow has it,
    // with which no price lines appear, so most file tests expect just the file line and the
    // count.
    FakeWindow fileWindow(const std::string& name)
    {
        FakeWindow window;
        window.buffer = false;
        window.file = true;
        window.name = name;
        return window;
    }

    TempDir dir;
    FakeClipboard clipboard;
};

// The bytes are written to a file as they stand. The number found is for a window that skips
// spaces.
struct FileCase
{
    const char* what;
    std::string bytes;
    std::int64_t found;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.what;
}

class FileCount : public testing::TestWithParam<FileCase>
{
};

TEST_P(FileCount, CountsBytesOrUtf8Characters)
{
    const FileCase& c = GetParam();
    TempDir dir;
    FakeWindow window;
    window.buffer = false;
    window.file = true;
    window.name = dir.write("text.txt", c.bytes);
    FakeClipboard clipboard;
    // Both ways of reading use the same window. The second run must clear the first one's report,
    // or the exact comparison would find four lines.
    for (const bool ahead : {false, true}) {
        runCount(window, clipboard, kComma, readingAhead(ahead));
        EXPECT_EQ(window.memo, (Lines{"Файл: " + window.name, kFound + std::to_string(c.found)}))
            << c.what << ", " << readingName(ahead);
    }
}

// A text that is valid UTF-8 counts characters, and one bad sequence turns the whole text to
// bytes: Привет and a 0xFF make 6 * 2 + 1 = 13. The text is judged only up to the end mark, so При
// with D0 1A 90 is a sequence cut short and gives 3 * 2 + 1 = 7. A byte-order mark is not counted.
// The literal with 0x1A is split because c and d would otherwise be taken into the hexadecimal
// escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileCount,
    testing::Values(FileCase{"ASCII with CR LF and spaces", "ab\r\ncd ef\r\n", 6},
                    FileCase{"NUL bytes count in a file", std::string("a\0b", 3), 3},
                    FileCase{"text ends at 0x1A",
                             "ab\x1A"
                             "cd",
                             2},
                    FileCase{"UTF-8 Russian counts characters", "Привет мир", 9},
                    FileCase{"UTF-8 with a byte-order mark", "\xEF\xBB\xBFПривет", 6},
                    FileCase{"a byte-order mark alone", "\xEF\xBB\xBF", 0},
                    FileCase{"Windows-1251 Russian counts bytes", "\xCF\xF0\xE8\xE2\xE5\xF2", 6},
                    FileCase{"invalid UTF-8 counts bytes", "Привет\xFF", 13},
                    FileCase{"a sequence cut at the end counts bytes", "При\xD0", 7},
                    FileCase{"a sequence cut by 0x1A counts bytes", "При\xD0\x1A\x90", 7},
                    FileCase{"an overlong form counts bytes", "a\xC0\xAF", 3},
                    FileCase{"an encoded surrogate counts bytes", "\xED\xA0\x80", 3}),
    nameFromWhat<FileCase>);

// One UTF-16 file with its count and the bar's end, which differ because the bar goes by bytes and
// includes the byte-order mark.
struct Utf16Case
{
    const char* what;
    std::string bytes;
    std::int64_t found;
    // Where the bar ends: the bytes up to the end mark.
    std::int64_t position;
};

void PrintTo(const Utf16Case& c, std::ostream* os)
{
    *os << c.what;
}

class Utf16FileCount : public testing::TestWithParam<Utf16Case>
{
};

// Reads of at most n bytes, as a pipe may hand them over: units, pairs, the byte-order mark and
// the end mark all come cut in two.
ReadCall readsOfAtMost(std::size_t n)
{
    // The size asked for is cut but the offset is kept, so the run has to go on from where the
    // short read ended. The expected counts hold only if a short read is not taken for the end of
    // the file.
    return [n](const platform::File& file, void* buffer, std::size_t size, std::int64_t offset) {
        return plainRead(file, buffer, std::min(size, n), offset);
    };
}

TEST_P(Utf16FileCount, CountsCharactersAsTheClipboardDoesUpToUPlus001A)
{
    const Utf16Case& c = GetParam();
    TempDir dir;
    FakeClipboard clipboard;
    const std::string name = dir.write("unicode.txt", c.bytes);
    // With three bytes a read the cuts shift against the two-byte units: reads end after 3, 6 and
    // 9 bytes, so every other one splits a unit. One byte at a time splits every unit, and the
    // byte-order mark as well.
    const struct
    {
        const char* how;
        count::RunIo io;
    } readings[] = {
        {"read in turn", readingAhead(false)},
        {"read ahead", readingAhead(true)},
        {"a byte at a time",
         [] {
             count::RunIo io;
             io.read = readsOfAtMost(1);
             return io;
         }()},
        {"three bytes at a time",
         [] {
             count::RunIo io = readingAhead(true);
             io.read = readsOfAtMost(3);
             return io;
         }()},
    };
    for (const auto& r : readings) {
        FakeWindow window;
        window.buffer = false;
        window.file = true;
        window.name = name;
        runCount(window, clipboard, kComma, r.io);
        EXPECT_EQ(window.memo, (Lines{"Файл: " + name, kFound + std::to_string(c.found)}))
            << c.what << ", " << r.how;
        // The last position is always the reset to 0, so the one before it tells where the
        // counting stopped. It is checked only for the two readings that take whole blocks.
        if (std::string(r.how).find("at a time") == std::string::npos) {
            // Cut reads may carry the end mark's first byte into the bar.
            EXPECT_EQ(window.positions.end()[-2], c.position) << c.what << ", " << r.how;
        }
    }
}

// Sixteen units: 12 letters, 2 spaces, CR and LF. Spaces and line breaks do not count, which
// leaves 12, and the file has 2 + 16 * 2 = 34 bytes with its mark.
const std::u16string kCat = u"Кошка и собака\r\n";

// U+1A00 and U+001A have the same two bytes in opposite order, so the end mark must be judged as a
// unit in the file's own byte order. For ab, U+001A, cd the bar stops at 2 + 2 * 2 = 6. An odd
// byte at the end counts as one character: 2 + 4 + 1 = 7 bytes give 3. Without a byte-order mark
// the zero bytes of ab count too, which makes 4 before the 0x1A.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16FileCount,
    testing::Values(
        Utf16Case{"little endian Russian with К", utf16File(kCat, true), 12, 34},
        Utf16Case{"big endian Russian with К", utf16File(kCat, false), 12, 34},
        Utf16Case{"U+1A00 does not end a little endian text", utf16File(u"a\u1A00b", true), 3, 8},
        Utf16Case{"U+1A00 does not end a big endian text", utf16File(u"a\u1A00b", false), 3, 8},
        Utf16Case{"U+001A ends a little endian text", utf16File(u"ab\u001Acd", true), 2, 6},
        Utf16Case{"U+001A ends a big endian text", utf16File(u"ab\u001Acd", false), 2, 6},
        Utf16Case{"U+001A right after the mark", utf16File(u"\u001Aab", true), 0, 2},
        Utf16Case{"a surrogate pair is one character", utf16File(u"\U0001F600x", false), 2, 8},
        Utf16Case{"lone surrogates count one each", utf16File(u"\xD800x\xDC00", true), 3, 8},
        Utf16Case{"a NUL counts in a file", utf16File(std::u16string(u"a\0b", 3), true), 3, 8},
        Utf16Case{"an odd last byte counts as one", utf16File(u"ab", true) + "c", 3, 7},
        Utf16Case{"a byte-order mark alone", "\xFF\xFE", 0, 2},
        Utf16Case{"half a mark counts as a byte", "\xFF", 1, 1},
        Utf16Case{"a mark's halves the wrong way round count as bytes",
                  "\xFE\xFE"
                  "ab",
                  4, 4},
        Utf16Case{"without a mark UTF-16 counts byte by byte",
                  utf16File(u"ab", true, false) + "\x1A", 4, 4}),
    nameFromWhat<Utf16Case>);

TEST(Utf16FileRun, PairsAcrossEveryBlockEdgeCountOnceEitherWay)
{
    // Pairs throughout, shifted by a unit, so a pair straddles each block edge in one of them.
    TempDir dir;
    FakeClipboard clipboard;
    for (const bool little : {true, false}) {
        // With no shift the pairs start at byte 2 and every fourth byte after it. An edge at 65536
        // is 65534 bytes on, which leaves 2 when divided by 4, so it cuts a pair in half. With one
        // unit of shift the pairs start at byte 4 and the edges fall between them.
        for (const std::size_t shift : {0, 1}) {
            const std::u16string text = std::u16string(shift, u'a') + [] {
                std::u16string pairs;
                // Stops at exactly 196608 units, as kBlock is even. That is 98304 pairs, and the
                // expected count is this number plus the shift.
                while (pairs.size() < 3 * kBlock)
                    pairs += u"\U0001F600";
                return pairs;
            }();
            const std::string name = dir.write("pairs.txt", utf16File(text, little));
            for (const bool ahead : {false, true}) {
                FakeWindow window;
                window.buffer = false;
                window.file = true;
                window.name = name;
                runCount(window, clipboard, kComma, readingAhead(ahead));
                EXPECT_EQ(window.memo.back(), kFound + std::to_string(shift + 3 * kBlock / 2))
                    << (little ? "little" : "big") << " endian, shift " << shift << ", "
                    << readingName(ahead);
            }
        }
    }
}

// An empty file is a valid text of no characters, priced 5 / 1000 = 0,005 each and 0 in all, with
// a bar maximum of 0. An empty clipboard text ends in the error line instead.
TEST_F(FileRun, AnEmptyFileIsPricedAtZero)
{
    FakeWindow window = fileWindow(dir.write("empty.txt", ""));
    window.price = "5";
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.memo, (Lines{"Файл: " + window.name, kFound + "0",
                                  "Стоимость одного символа: 0,005", "-----", "Итого: 0р"}));
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{0}));
}

TEST_F(FileRun, TheProgressFollowsTheBytesReadUpToCtrlZ)
{
    FakeWindow window = fileWindow(dir.write("eot.txt", "ab\x1A"
                                                        "cd"));
    runCount(window, clipboard, kComma);
    // The maximum is the file's whole size, 5, but the bar stops at 2, the bytes before the end
    // mark, and does not jump to the end before its reset.
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{5}));
    EXPECT_EQ(window.positions, (std::vector<std::int64_t>{0, 2, 0}));
}

TEST_F(FileRun, TheFileLineNamesTheFileCountedThoughTheFieldChangesMeanwhile)
{
    const std::string first = dir.write("first.txt", "abc");
    FakeWindow window = fileWindow(first);
    // The field changes at the first message round, when the run is already using the first name.
    // The report must name the file that was counted and not what the field shows by the time the
    // line is written.
    window.onMessages = [](FakeWindow& w) { w.name = "renamed"; };
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.memo.front(), "Файл: " + first);
    EXPECT_EQ(std::count(window.trace.begin(), window.trace.end(), "eFileName"), 1)
        << "the name field is read once a run";
}

TEST_F(FileRun, BothSourcesCheckedAddUpInOneCount)
{
    FakeWindow window = fileWindow(dir.write("f.txt", "abc"));
    window.buffer = true;
    clipboard.content = u"xy";
    runCount(window, clipboard, kComma);
    // The clipboard's line comes before the file's, and 2 + 3 characters make a single total.
    EXPECT_EQ(window.memo, (Lines{kClip, "Файл: " + window.name, kFound + "5"}));
}

struct OpenFailure
{
    const char* what;
    std::string name;
};

TEST_F(FileRun, AFileThatCannotBeOpenedReportsTheErrorAlone)
{
    // This file has to exist for two of the rows: the name with a NUL would open it if it were cut
    // at the NUL, and the last row uses it as if it were a folder.
    dir.write("real.txt", "abc");
    const std::vector<OpenFailure> failures{
        {"missing file", dir.path("missing.txt")},
        {"missing folder", dir.path("nowhere/real.txt")},
        {"a name with a NUL", dir.path("real.txt") + std::string(1, '\0') + "x"},
        {"a name with invalid UTF-8", dir.path("\xFF\xFE.txt")},
        {"a name of 5000 characters", dir.path(std::string(5000, 'a'))},
        {"a file through a non-folder", dir.path("real.txt/x")},
    };
    // Taken once around all the rows, so a descriptor left open by any of them shows at the end.
    // Each row must also give the error line alone, without a line naming the file.
    const int before = openDescriptors();
    for (const OpenFailure& f : failures) {
        FakeWindow window = fileWindow(f.name);
        runCount(window, clipboard, kComma);
        EXPECT_EQ(window.memo, (Lines{count::lines::kError})) << f.what;
        EXPECT_EQ(window.page, 1) << f.what;
        EXPECT_EQ(window.positions.back(), 0) << f.what;
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileRun, ANameIsUsedWholeEvenWhenVeryLong)
{
    // A name cut after 259 characters would open this other file.
    const std::string folder = dir.path(std::string(200, 'd'));
    // The folder's 200 letters and the file's 100 each stay below the usual limit of 255 for one
    // name, while together they pass 259 characters. The cut at 259 falls among the f's as long as
    // the temporary folder's path, with its separator, is shorter than 58 characters.
    std::filesystem::create_directory(folder);
    const std::string longName = folder + "/" + std::string(100, 'f');
    const std::string shortName = longName.substr(0, 259);
    // Each stream is a temporary, closed at the end of its statement, so the contents are on disk
    // before the run. The lengths differ, 4 against 6, and the count therefore tells which file
    // was opened.
    std::ofstream(longName) << "long";
    std::ofstream(shortName) << "short!";
    FakeWindow window = fileWindow(longName);
    runCount(window, clipboard, kComma);
    EXPECT_EQ(window.memo.back(), kFound + "4");
}

TEST_F(FileRun, AnEndMarkInALaterBlockEndsTheTextAndTheReading)
{
    // The mark sits in the second block; the third read fails, which must not fail the run:
    // read in turn, that read never happens, and read ahead, its failure is never looked at.
    const std::size_t block = count::TextFileReader::kChunkSize;
    std::string bytes(block * 3, 'x');
    // The mark is at byte 65546. The bytes before it include the one space planted at 5, so the
    // count is 65545, while the bar, which goes by bytes, ends at 65546.
    bytes[block + 10] = 0x1A;
    bytes[5] = ' ';
    const std::string name = dir.write("marked.txt", bytes);
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(readingName(ahead));
        std::atomic<int> calls = 0;
        count::RunIo io;
        io.read = readFailingAt(3, platform::Failure::Io, calls);
        FakeWindow window = fileWindow(name);
        runCount(window, clipboard, kComma, readingAhead(ahead, io));
        EXPECT_EQ(window.memo.back(), kFound + std::to_string(block + 10 - 1));
        // Only reading in turn has a settled number of reads: two, as the mark is found in the
        // second block. The helper may or may not have got as far as the third.
        if (!ahead) {
            EXPECT_EQ(calls.load(), 2);
        }
        EXPECT_EQ(window.positions.end()[-2], static_cast<std::int64_t>(block + 10));
    }
}

// The long files of the read-ahead and contention tests: UTF-8 whose sequences straddle block
// edges, a Windows-1251 text, an end mark late on, and UTF-16 in both byte orders with
// surrogate pairs across block edges, one ended late by U+001A.
std::vector<std::string> longFiles()
{
    // The order of the results matters to callers: the Russian text comes first and is picked by
    // index in a later test. It mixes two-byte letters with one-byte spaces, stops and line
    // breaks, so that its characters do not keep one alignment to the block edges.
    std::string russian;
    while (russian.size() < 9 * kBlock + 123)
        russian += "Съешь же ещё этих мягких французских булок.\r\n";
    std::string marked(7 * kBlock, 'm');
    marked[5 * kBlock + 3] = 0x1A;
    // The single letter in front shifts everything after it by one unit.
    std::u16string wide = u"a";
    while (wide.size() < 3 * kBlock)
        wide += u"Кошка \U0001F600 собака\r\n";
    std::u16string wideMarked = wide;
    // Unit 131079 lies at byte 2 + 2 * 131079 = 262160, just past the fourth block edge, so
    // several blocks are counted before the mark ends the text.
    wideMarked[2 * kBlock + 7] = 0x1A;
    // 0xE0 opens a three-byte UTF-8 sequence and cannot follow itself, so the second text is
    // invalid from its start and counts its 393221 bytes.
    return {russian, std::string(6 * kBlock + 5, '\xE0'), marked, utf16File(wide, true),
            utf16File(wideMarked, false)};
}

TEST_F(FileRun, ALongFileReadAheadCountsAsOneReadInTurn)
{
    for (const std::string& bytes : longFiles()) {
        const std::string name = dir.write("long.txt", bytes);
        FakeWindow inTurn = fileWindow(name);
        FakeWindow ahead = fileWindow(name);
        runCount(inTurn, clipboard, kComma, readingAhead(false, everyStretch()));
        runCount(ahead, clipboard, kComma, readingAhead(true, everyStretch()));
        EXPECT_EQ(ahead.memo, inTurn.memo);
        EXPECT_EQ(ahead.maxima, inTurn.maxima);
        // Positions and rounds can be compared exactly because both runs use blocks of the same
        // size and zero intervals, which gives one chance to tick per block and none that depends
        // on time.
        EXPECT_EQ(ahead.positions, inTurn.positions);
        EXPECT_EQ(ahead.messageRounds, inTurn.messageRounds);
        EXPECT_GT(ahead.messageRounds, 3) << "the window handles its messages on the way";

        // The program's own blocks, larger than the reader's: the bar moves less often, to the
        // same end.
        FakeWindow large = fileWindow(name);
        count::RunIo io = readingAhead(true, everyStretch());
        // A fresh RunIo supplies the block size used outside the tests. Fewer blocks mean fewer
        // bar moves, so the positions are checked only for their order and their end.
        io.aheadChunkSize = count::RunIo{}.aheadChunkSize;
        runCount(large, clipboard, kComma, io);
        EXPECT_EQ(large.memo, inTurn.memo);
        EXPECT_EQ(large.maxima, inTurn.maxima);
        ASSERT_GE(large.positions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(large.positions.begin() + 1, large.positions.end() - 1));
        EXPECT_EQ(large.positions.end()[-2], inTurn.positions.end()[-2]);
    }
}

// Files with one thing that must be judged across a block's edge, placed at byte `at`.
struct EdgeCase
{
    const char* what;
    // Builds the whole file anew for each place, so that one row can be tried at every byte around
    // an edge.
    std::function<std::string(std::size_t at)> file;
    // A read failing for the block holding `at`.
    bool failing = false;
};

std::string asciiFiller(std::size_t size)
{
    // The line is 19 bytes long, which does not divide the block size, so the edges meet it at
    // different places. The final resize may cut the last line anywhere.
    std::string bytes;
    while (bytes.size() < size)
        bytes += "Lorem ipsum dolor\r\n";
    bytes.resize(size);
    return bytes;
}

std::string withBytesAt(std::string bytes, std::size_t at, const std::string& put)
{
    // As many bytes are taken out as are put in, so the size stays the same and later block edges
    // do not move. The place must lie within the text.
    bytes.replace(at, put.size(), put);
    return bytes;
}

// A UTF-16 text (little-endian, marked) with the units at byte `at` of the file replaced.
std::string utf16WithUnitsAt(std::size_t size, std::size_t at, const std::u16string& put)
{
    std::u16string text;
    while (text.size() < size / 2)
        text += u"Кошка и собака\r\n";
    // One unit fewer than half the size, to leave room for the byte-order mark. For a size of
    // 327697 that is 163847 units and 327696 bytes in all.
    text.resize(size / 2 - 1);
    // Turns a byte place into a unit index, allowing for the two bytes of the mark: at = 65536
    // gives 65536 / 2 - 1 = 32767, which is byte 2 + 2 * 32767 = 65536 again. An odd place uses
    // the unit it falls in, so 65533 acts as 65532. Places below 2 lie in the mark and must not be
    // passed.
    text.replace((at - at % 2) / 2 - 1, put.size(), put);
    return utf16File(text, true);
}

// What a file's count must be, worked out apart from the run, one byte or unit at a time.
std::int64_t fileCountByHand(const std::string& bytes, bool skipSpaces)
{
    const auto counts = [skipSpaces](char32_t c) {
        return c != U'\n' && c != U'\r' && !(skipSpaces && c == U' ');
    };
    std::int64_t n = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool little = bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    const bool big = bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    if (little || big) {
        std::size_t i = 2;
        // Goes on while a whole unit is left. In FF FE 61 00 63 the a is counted at 2, the loop
        // stops at 4, and the odd byte adds one after it, which makes 2.
        for (; i + 1 < bytes.size(); i += 2) {
            const char16_t u = little ? static_cast<char16_t>(b[i] | b[i + 1] << 8)
                                      : static_cast<char16_t>(b[i] << 8 | b[i + 1]);
            if (u == 0x1A)
                return n;
            // Looks only at the high byte of the next unit, which is DC to DF for a low surrogate:
            // the byte at i + 3 in little endian and at i + 2 in big endian. Stepping over it
            // makes the pair count once.
            const bool pair = u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size() &&
                              (little ? b[i + 3] : b[i + 2]) >= 0xDC &&
                              (little ? b[i + 3] : b[i + 2]) < 0xE0;
            if (pair)
                i += 2;
            n += counts(u);
        }
        return n + (i < bytes.size() ? 1 : 0);
    }
    // Cut before the check for UTF-8, so that bytes after the end mark have no say in how the text
    // is judged. With no mark, find gives npos and substr keeps the whole text.
    const std::string text = bytes.substr(0, bytes.find('\x1A'));
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    // Plain ASCII is valid UTF-8 as well, but characters and bytes are then the same number, so it
    // may go the byte way.
    const bool utf8 = text::isValidUtf8Reference(t, text.size()) &&
                      std::any_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
    // In UTF-8 every byte but the continuation bytes, 10xxxxxx, starts a character. A byte-order
    // mark EF BB BF adds one through its EF, and the return statement takes that one off again.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!utf8 || (t[i] & 0xC0) != 0x80)
            n += counts(t[i]);
    return n - (utf8 && text.starts_with("\xEF\xBB\xBF") ? 1 : 0);
}

// Whether each block is tallied by the helper or by the window's thread, the run reports, sets
// its maxima and moves its bar as the one-thread path does, with the thing to judge anywhere
// at or around a block's edge.
TEST_F(FileRun, WhatLiesAcrossABlocksEdgeIsJudgedAsOneThreadJudgesIt)
{
    // Five full blocks and a short one of 17 bytes, so there is a partial block at the end and
    // blocks remain after each of the three edges tried.
    constexpr std::size_t size = 5 * kBlock + 17;
    const EdgeCase cases[] = {
        {"an end mark", [](std::size_t at) { return withBytesAt(asciiFiller(size), at, "\x1A"); }},
        {"a four-byte UTF-8 sequence",
         [](std::size_t at) { return withBytesAt(asciiFiller(size), at, "\xF0\x9F\x98\x80"); }},
        {"a two-byte sequence cut short",
         [](std::size_t at) { return withBytesAt(asciiFiller(size), at, "\xD0x\xD0\xB6"); }},
        {"a byte that is never UTF-8",
         [](std::size_t at) { return withBytesAt(asciiFiller(size), at, "\xD0\xB6\xFF"); }},
        {"a surrogate pair",
         [](std::size_t at) { return utf16WithUnitsAt(size, at, u"\U0001F600"); }},
        {"a UTF-16 end mark", [](std::size_t at) { return utf16WithUnitsAt(size, at, u"\x1A"); }},
        {"a read error", [](std::size_t) { return asciiFiller(size); }, true},
    };
    // The helper as quick as it comes, or so slow on every other block that the window's thread
    // takes those over.
    for (const bool slowHelper : {false, true}) {
        for (const EdgeCase& c : cases) {
            for (const std::size_t edge : {kBlock, 2 * kBlock, 3 * kBlock}) {
                // Nine places around each edge. The longest thing placed is four bytes, so it is
                // tried wholly before the edge, cut at each of its inner bytes, and wholly after
                // it.
                for (std::size_t at = edge - 4; at <= edge + 4; ++at) {
                    SCOPED_TRACE(testing::Message()
                                 << c.what << " at " << at << (slowHelper ? ", slow helper" : ""));
                    const std::string name = dir.write("edge.txt", c.file(at));
                    // Taken outside the read so that the read can tell whether it runs on the
                    // window's thread or on the helper.
                    const std::thread::id caller = std::this_thread::get_id();
                    // For a place before the edge this is the block that ends there, and from the
                    // edge on it is the next one. The value -1 matches no block, as offsets are
                    // not negative.
                    const std::int64_t failingBlock =
                        c.failing ? static_cast<std::int64_t>(at / kBlock) : -1;
                    count::RunIo io = everyStretch();
                    io.read = [&](const platform::File& file, void* buffer, std::size_t n,
                                  std::int64_t offset) {
                        const std::int64_t block = offset / static_cast<std::int64_t>(kBlock);
                        // Delays only the helper, and only on even blocks, so the two threads fall
                        // out of step in a regular way. The run read in turn stays on the caller's
                        // thread and is not slowed.
                        if (slowHelper && std::this_thread::get_id() != caller && block % 2 == 0)
                            std::this_thread::sleep_for(std::chrono::microseconds(500));
                        if (block == failingBlock)
                            return ReadResult{0, platform::Failure::Io};
                        return plainRead(file, buffer, n, offset);
                    };
                    FakeWindow inTurn = fileWindow(name);
                    FakeWindow ahead = fileWindow(name);
                    runCount(inTurn, clipboard, kComma, readingAhead(false, io));
                    runCount(ahead, clipboard, kComma, readingAhead(true, io));
                    // The one-thread run is checked against the hand count, and the two-thread run
                    // against the one-thread run. A failure therefore tells whether the counting
                    // itself or the sharing of the work went wrong.
                    EXPECT_EQ(inTurn.memo.back(),
                              c.failing ? std::string(count::lines::kError)
                                        : kFound + std::to_string(fileCountByHand(
                                                       c.file(at), inTurn.passSpace)));
                    EXPECT_EQ(ahead.memo, inTurn.memo);
                    EXPECT_EQ(ahead.maxima, inTurn.maxima);
                    EXPECT_EQ(ahead.positions, inTurn.positions);
                }
            }
        }
    }
}

// What the window may do at a round of messages in the middle of a long file's run; read by
// two threads or in turn, the run must take it the same way.
TEST_F(FileRun, AnOptionChangeANestedRunOrACloseMidFileActAsWithOneThread)
{
    const std::string name = dir.write("long.txt", longFiles()[0]);
    // Every run here, nested ones too, hands out its messages at every block, so that where
    // the bar stops does not depend on how fast the machine is (an emulated one, say).
    const struct
    {
        const char* what;
        // Done once, at the third round. Both windows have a counter of their own, so the action
        // comes at the same round in both runs.
        std::function<void(FakeWindow&)> atRoundThree;
    } cases[] = {
        {"spaces counted from here on", [](FakeWindow& w) { w.passSpace = !w.passSpace; }},
        {"a nested run of the same file",
         [this](FakeWindow& w) {
             runCount(w, clipboard, kComma, readingAhead(true, everyStretch()));
         }},
        {"a nested run read in turn",
         [this](FakeWindow& w) {
             runCount(w, clipboard, kComma, readingAhead(false, everyStretch()));
         }},
        {"a close request", [](FakeWindow& w) { w.closing = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeWindow inTurn = fileWindow(name);
        FakeWindow ahead = fileWindow(name);
        for (FakeWindow* w : {&inTurn, &ahead})
            w->onMessages = [&c](FakeWindow& self) {
                // An exact match and not "at least": a nested run handles messages on the same
                // window, and its rounds must not start the action again.
                if (self.messageRounds == 3)
                    c.atRoundThree(self);
            };
        runCount(inTurn, clipboard, kComma, readingAhead(false, everyStretch()));
        runCount(ahead, clipboard, kComma, readingAhead(true, everyStretch()));
        EXPECT_EQ(ahead.memo, inTurn.memo);
        EXPECT_EQ(ahead.maxima, inTurn.maxima);
        EXPECT_EQ(ahead.positions, inTurn.positions);
        ASSERT_FALSE(ahead.memo.empty());
        // A close request does not fail the count of a regular file, unlike that of a FIFO whose
        // end never comes, which the tests further down end in the error line.
        EXPECT_NE(ahead.memo.back(), count::lines::kError);
    }
}

// Runs body on one processor shared with two busy threads, as on a machine busy elsewhere; the
// helper threads a run starts inherit that processor too.
void onOneBusyProcessor(const std::function<void()>& body)
{
    // The time limit turns a run that hangs for want of processor time into a failure.
    finishWithin(std::chrono::seconds(300), "runs on one busy processor", [&body] {
        // Comes before the busy threads are started, because a thread inherits the set of
        // processors of the one that starts it. If it fails, the assertion leaves the lambda
        // before there is a thread to join.
        ASSERT_TRUE(pinToOneProcessor());
        std::atomic<bool> done = false;
        std::vector<std::thread> busy;
        for (int i = 0; i < 2; ++i)
            busy.emplace_back([&done] {
                // Spins without yielding, so the helper gets the processor only when the scheduler
                // takes it away. Relaxed order is enough, as the flag guards no other data.
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
        body();
        // Must be reached before the lambda ends, since destroying a thread that has not been
        // joined terminates the program. A failed assertion inside body only returns from body, so
        // this still runs.
        done = true;
        for (std::thread& t : busy)
            t.join();
    });
}

TEST(CountRunContention, HelpersSharingOneBusyProcessorCountAsOneThreadDoes)
{
    TempDir dir;
    FakeClipboard clipboard;
    std::u16string text;
    while (text.size() < 5 * kBlock)
        text += u"Кошка \U0001F600 собака\r\n";
    // Everything that counts happens inside, so both the one-thread runs and the helpers compete
    // with the busy threads, and the records must still agree exactly.
    onOneBusyProcessor([&] {
        for (const std::string& bytes : longFiles()) {
            FakeWindow inTurn, ahead;
            for (FakeWindow* w : {&inTurn, &ahead}) {
                w->buffer = false;
                w->file = true;
                w->name = dir.write("long.txt", bytes);
            }
            runCount(inTurn, clipboard, kComma, readingAhead(false, everyStretch()));
            runCount(ahead, clipboard, kComma, readingAhead(true, everyStretch()));
            EXPECT_EQ(ahead.memo, inTurn.memo);
            EXPECT_EQ(ahead.maxima, inTurn.maxima);
            EXPECT_EQ(ahead.positions, inTurn.positions);
        }
        clipboard.content = text;
        FakeWindow one, two;
        runCount(one, clipboard, kComma, everyStretch(false));
        runCount(two, clipboard, kComma, everyStretch(true));
        EXPECT_EQ(two.memo, one.memo);
        EXPECT_EQ(two.memo.back(), kFound + std::to_string(countedByHand(text)));
        EXPECT_EQ(two.maxima, one.maxima);
        EXPECT_EQ(two.positions, one.positions);
    });
}

TEST_F(FileRun, ReadAheadTheWindowGetsItsMessagesOnlyOnceCountingHasBegun)
{
    // The first read is slow. A message round before the first block is counted would turn
    // "skip spaces" off before any space was examined, and every space would count.
    const std::size_t block = count::TextFileReader::kChunkSize;
    const std::string name = dir.write("spaces.txt", std::string(3 * block, ' '));
    // Raised on the window's thread and watched from inside a read that may be on the helper,
    // hence atomic.
    std::atomic<int> rounds = 0;
    count::RunIo io = readingAhead(true, everyStretch());
    io.read = [&](const platform::File& file, void* buffer, std::size_t size, std::int64_t offset) {
        // Holds back the first block until a message round comes or 300 ms have passed. When the
        // run behaves, no round comes and the wait runs its full time, and the deadline keeps it
        // from lasting for ever.
        if (offset == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (rounds.load() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        return plainRead(file, buffer, size, offset);
    };
    FakeWindow window = fileWindow(name);
    window.onMessages = [&rounds](FakeWindow& w) {
        ++rounds;
        w.passSpace = false;
    };
    runCount(window, clipboard, kComma, io);
    // The first block is examined with spaces skipped, the round after it turns the option off,
    // and the other two count: 2 * 65536 = 131072. A round before the first block would give
    // 196608.
    EXPECT_EQ(window.memo.back(), kFound + std::to_string(2 * block));
}

TEST_F(FileRun, AnIoErrorMidFileFailsTheRunAndClosesTheFile)
{
    const std::string name = dir.write("big.txt", std::string(200000, 'x'));
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(readingName(ahead));
        std::atomic<int> calls = 0;
        count::RunIo io;
        // The first of the four blocks is read and counted before the failure. None of that may
        // show: the report is the error line alone, without a partial count.
        io.read = readFailingAt(2, platform::Failure::Io, calls);
        const int before = openDescriptors();
        FakeWindow window = fileWindow(name);
        runCount(window, clipboard, kComma, readingAhead(ahead, io));
        EXPECT_EQ(window.memo, (Lines{count::lines::kError}));
        EXPECT_EQ(window.positions.back(), 0);
        EXPECT_EQ(openDescriptors(), before);
    }
}

// The file is a regular one and the broken pipe is acted out by the read. The same failure place
// with Failure::Io ends in the error line, but WriterGone is taken as the normal end, so the first
// block's 65536 of the 100000 bytes are reported.
TEST_F(FileRun, ABrokenPipeIsTheEndOfTheText)
{
    const std::string name = dir.write("pipe.txt", std::string(100000, 'x'));
    for (const bool ahead : {false, true}) {
        std::atomic<int> calls = 0;
        count::RunIo io;
        io.read = readFailingAt(2, platform::Failure::WriterGone, calls);
        FakeWindow window = fileWindow(name);
        runCount(window, clipboard, kComma, readingAhead(ahead, io));
        EXPECT_EQ(window.memo.back(), kFound + "65536") << readingName(ahead);
    }
}

TEST_F(FileRun, AFileThatShrinksOrGrowsDuringTheRunCountsWhatWasRead)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no one write a file while it is counted: the reader shares "
                    "it for reading only";
#endif
    const struct
    {
        const char* what;
        // Both new sizes lie beyond the first block of 65536, so a change made after that block is
        // counted still decides where the file ends. The bytes gained by growing read as NUL, and
        // those count in a file.
        std::uintmax_t newSize;
        std::int64_t found;
    } cases[] = {{"shrinks", 100000, 100000}, {"grows", 300000, 300000}};
    for (const auto& c : cases) {
        const std::string name = dir.write("changing.txt", std::string(200000, 'x'));
        FakeWindow window = fileWindow(name);
        bool changed = false;
        window.onMessages = [&](FakeWindow&) {
            // Later rounds leave the file alone. The maximum stays at the 200000 found at the
            // start, whatever size the file has afterwards.
            if (!changed) {
                std::filesystem::resize_file(name, c.newSize);
            }
            changed = true;
        };
        runCount(window, clipboard, kComma, everyStretch());
        EXPECT_EQ(window.memo.back(), kFound + std::to_string(c.found)) << c.what;
        EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{200000})) << c.what;
    }
}

TEST_F(FileRun, ManyFailingRunsLeaveNoDescriptorOpen)
{
    const std::string name = dir.write("t.txt", std::string(100000, 'x'));
    count::RunIo io;
    io.read = [](const platform::File&, void*, std::size_t, std::int64_t) {
        return ReadResult{0, platform::Failure::Io};
    };
    const int before = openDescriptors();
    for (int i = 0; i < 500; ++i) {
        // Takes turns between a file that opens but cannot be read and one that cannot be opened,
        // so both ways out are tried 250 times. One lost descriptor per failing run would add up
        // and show in the comparison at the end.
        FakeWindow window = fileWindow(i % 2 ? name : dir.path("missing"));
        runCount(window, clipboard, kComma, io);
        ASSERT_EQ(window.memo, (Lines{count::lines::kError}));
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileRun, TheBarMovesLessOftenThanMessagesAreHandledButEndsAtTheLastCharacter)
{
    // Messages at every stretch, the bar not again within the hour: only the final moves.
    count::RunIo io = everyStretch();
    // Separates the two intervals: messages come at every stretch, while the bar's own time does
    // not come within the test. The last move must be made regardless of the interval.
    io.progressInterval = std::chrono::hours(1);
    const std::size_t size = 5 * count::TextFileReader::kChunkSize;
    FakeWindow fromFile = fileWindow(dir.write("long.txt", std::string(size, 'x')));
    runCount(fromFile, clipboard, kComma, io);
    EXPECT_GE(fromFile.messageRounds, 5);
    // The bar for a file counts the bytes read and ends at the size. The one for the clipboard
    // below shows the index of the last character and ends one lower.
    EXPECT_EQ(fromFile.positions, (std::vector<std::int64_t>{0, std::int64_t(size), 0}));

    FakeWindow fromClipboard;
    clipboard.content = std::u16string(size, u'x');
    runCount(fromClipboard, clipboard, kComma, io);
    EXPECT_GE(fromClipboard.messageRounds, 5);
    EXPECT_EQ(fromClipboard.positions, (std::vector<std::int64_t>{0, std::int64_t(size) - 1, 0}));
}

TEST_F(FileRun, TheWindowGetsItsMessagesEachTimeATickHasPassedOnTheRunsClock)
{
    // Five chunks, each read taking the clock on by the time given; the bar moves every 8 ms.
    const std::size_t size = 5 * count::TextFileReader::kChunkSize;
    const std::string name = dir.write("long.txt", std::string(size, 'x'));
    const struct
    {
        // How far one read moves the clock. Nothing else moves it, so the ticks follow exactly
        // from the number of chunks.
        std::chrono::milliseconds perRead;
        int rounds;
        std::vector<std::int64_t> positions;
    } cases[] = {
        // Not a tick in all: only the end of the file hands the window its messages.
        {std::chrono::milliseconds(0), 1, {0, std::int64_t(size), 0}},
        // A tick after each chunk, the bar at every other one, and the end's own round.
        {std::chrono::milliseconds(4),
         6,
         {0, 2 * std::int64_t(kBlock), 4 * std::int64_t(kBlock), std::int64_t(size), 0}},
    };
    for (const auto& c : cases) {
        // A plain variable is enough because the file is read in turn, which keeps the read and
        // the clock on one thread.
        auto now = std::chrono::steady_clock::time_point{};
        count::RunIo io = readingAhead(false);
        io.clock = [&now] { return now; };
        io.tickInterval = std::chrono::milliseconds(4);
        // At 4 ms a read the clock shows 4, 8, 12, 16 and 20 after the five chunks. Each is a new
        // tick, but the bar is due only at 8 and 16, after two and four chunks.
        io.progressInterval = std::chrono::milliseconds(8);
        io.read = [&](const platform::File& file, void* buffer, std::size_t n,
                      std::int64_t offset) {
            now += c.perRead;
            return plainRead(file, buffer, n, offset);
        };
        FakeWindow window = fileWindow(name);
        runCount(window, clipboard, kComma, io);
        EXPECT_EQ(window.messageRounds, c.rounds) << c.perRead.count() << " ms a read";
        EXPECT_EQ(window.positions, c.positions) << c.perRead.count() << " ms a read";
    }
}

TEST_F(FileRun, ACountBeyondThirtyTwoBitsIsExactAndTheProgressFollowsIt)
{
    // A sparse file reads as NUL bytes, which count, without taking disk space. Five GiB is
    // past both 2^31 and 2^32, where a 32-bit count or size would wrap.
    const std::string name = dir.path("huge.txt");
    // The 5 is widened before the shift, since 5 << 30 does not fit an int. A 32-bit count would
    // wrap to 1073741829, and the odd 5 bytes at the end leave the last block short.
    const std::int64_t size = (std::int64_t{5} << 30) + 5;
    ASSERT_TRUE(makeSizedFile(name, size));
    FakeWindow window = fileWindow(name);
    runCount(window, clipboard, kComma, everyStretch());
    EXPECT_EQ(window.memo.back(), kFound + std::to_string(size));
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{size}));
    ASSERT_GT(window.positions.size(), 1000u);
    EXPECT_TRUE(std::is_sorted(window.positions.begin(), window.positions.end() - 1));
    EXPECT_EQ(window.positions[window.positions.size() - 2], size);
}

// Swaps the file for a folder between the size probe and the open, which both read the name.
// Replaces the file by a folder of its name once the run has looked at its size (the bar's
// range is set from it) and before it opens it.
class FileSwappingWindow : public FakeWindow
{
public:
    // Uses the moment the maximum is set as a hook: the size has been looked at by then and the
    // file is not open yet. The swap is done once, and the call still goes on to the base class so
    // that the maximum is recorded.
    void setProgressMaximum(std::int64_t maximum) override
    {
        if (!m_swapped) {
            m_swapped = true;
            std::filesystem::remove(name);
            std::filesystem::create_directory(name);
        }
        FakeWindow::setProgressMaximum(maximum);
    }

private:
    bool m_swapped = false;
};

TEST_F(FileRun, AFileReplacedByAFolderAfterTheSizeProbeFailsTheOpen)
{
    FileSwappingWindow window;
    window.buffer = false;
    window.file = true;
    window.name = dir.write("swapped.txt", "some text");
    const int before = openDescriptors();
    runCount(window, clipboard, kComma);
    // The 9 bytes of "some text" show that the size came from the file before the swap. The open
    // afterwards meets a folder of the same name, and the run must end in the error line without
    // leaving a descriptor behind.
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{9})) << "the probe saw the file";
    EXPECT_EQ(window.memo, (Lines{count::lines::kError}));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FileRun, AFifoWhoseWriterNeverClosesEndsWhenTheWindowIsClosed)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoFifos;
#else
    const std::string name = dir.path("fifo");
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    // Held open for writing by this test, so the reader never sees the end.
    const int writer = ::open(name.c_str(), O_RDWR | O_NONBLOCK);
    // Non-blocking, so a write into a full FIFO returns at once and cannot hold up the window's
    // thread, on which the messages are handled.
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    FakeWindow window = fileWindow(name);
    // Fresh data comes at each of the first rounds, so the reader is kept supplied and the end can
    // come only from the close request. The run must look at that request while data still arrives
    // and not just when it has to wait.
    window.onMessages = [&](FakeWindow& w) {
        if (w.messageRounds < 20)
            ASSERT_EQ(::write(writer, "more ", 5), 5);
        else
            w.closing = true;
    };
    // Taken after the test's own end of the FIFO is open, so only what the run opens and closes is
    // compared.
    const int before = openDescriptors();
    runCount(window, clipboard, kComma, everyStretch());
    EXPECT_GE(window.messageRounds, 20);
    EXPECT_EQ(window.memo, (Lines{count::lines::kError}));
    EXPECT_EQ(openDescriptors(), before);
    ::close(writer);
#endif
}

// Opening a FIFO for reading normally waits for a writer. There is none here, so the window can
// reach its fifth round only if the run does not block its thread in that wait.
TEST_F(FileRun, AFifoWithNoWriterKeepsTheWindowLiveUntilItIsClosed)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoFifos;
#else
    const std::string name = dir.path("fifo");
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    FakeWindow window = fileWindow(name);
    window.onMessages = [](FakeWindow& w) {
        if (w.messageRounds == 5)
            w.closing = true;
    };
    const int before = openDescriptors();
    runCount(window, clipboard, kComma);
    EXPECT_GE(window.messageRounds, 5) << "messages are handled while the run waits for data";
    EXPECT_EQ(window.memo, (Lines{count::lines::kError}));
    EXPECT_EQ(openDescriptors(), before);
#endif
}

TEST_F(FileRun, AFifoIsCountedOnceItsWriterCloses)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoFifos;
#else
    const std::string name = dir.path("fifo");
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    // A thread of its own, because opening for writing waits until the run opens the other end. On
    // the test's thread neither side would go on.
    std::thread writer([&] {
        const int fd = ::open(name.c_str(), O_WRONLY);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(::write(fd, "ab c\n", 5), 5);
        ::close(fd);
    });
    FakeWindow window = fileWindow(name);
    runCount(window, clipboard, kComma);
    writer.join();
    // Each of the three writes has the letters a, b and c with a space and a line break, which
    // makes 3 * 3 = 9. A FIFO has no size to go by, so the bar's maximum is 0.
    EXPECT_EQ(window.memo, (Lines{"Файл: " + name, kFound + "9"}));
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{0}));
#endif
}

class StdinRun : public FileRun
{
};

TEST_F(StdinRun, AnEmptyNameReadsAPipeAndLaterRunsGoOnWhereItStopped)
{
    int fds[2];
    ASSERT_EQ(makePipe(fds), 0);
    // Six bytes fit in the pipe's buffer, so this does not wait for a reader. The writing end is
    // closed right after it, and the second run can then reach the end of the input.
    ASSERT_EQ(::write(fds[1],
                      "abc\x1A"
                      "de",
                      6),
              6);
    ::close(fds[1]);
    // The descriptor passed in is closed on the next line, so standard input must have its own
    // duplicate of the pipe's reading end for the runs below.
    StdinReplacement stdinPipe(fds[0]);
    ::close(fds[0]);
    FakeWindow first = fileWindow("");
    runCount(first, clipboard, kComma);
    EXPECT_EQ(first.memo, (Lines{"Файл: ", kFound + "3"}));
    // What followed Ctrl+Z in the first read is gone with that run's buffer.
    FakeWindow second = fileWindow("");
    runCount(second, clipboard, kComma);
    // The first run's read took all six bytes out of the pipe though it counted only three.
    // Nothing is left for the second run, which reports 0 and no error.
    EXPECT_EQ(second.memo, (Lines{"Файл: ", kFound + "0"}));
    struct stat st;
    // The runs may close the files they open but not standard input, or a later run with an empty
    // name would have nothing to read.
    EXPECT_EQ(::fstat(STDIN_FILENO, &st), 0) << "standard input stays open";
}

TEST_F(StdinRun, NoUsableStandardInputReportsTheErrorAlone)
{
    const int devNull = ::open(kNullDevice, O_RDONLY);
    const int tty = openTerminal();
    // With no name given, the null device, a terminal and a closed descriptor all count as no
    // input. The null device is the telling one: it could be read as an empty text, yet the report
    // must be the error and not a count of 0.
    const struct
    {
        const char* what;
        int fd;
    } cases[] = {{kNullDevice, devNull}, {"a terminal", tty}, {"closed", -1}};
    for (const auto& c : cases) {
        if (c.fd == tty && tty < 0)
            continue; // no terminal in this sandbox
        StdinReplacement replacement(c.fd);
        FakeWindow window = fileWindow("");
        runCount(window, clipboard, kComma);
        EXPECT_EQ(window.memo, (Lines{count::lines::kError})) << c.what;
    }
    ::close(devNull);
    if (tty >= 0)
        ::close(tty);
}

} // namespace
