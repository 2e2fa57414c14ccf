// The Excel 97-2003 reader, through the compound file reader that tells a workbook by its
// stream.
#include "documents/Characters.h"
#include "documents/CompoundFile.h"
#include "documents/CompoundTestSupport.h"
#include "documents/DocumentTestSupport.h"
#include "documents/ExcelBuilder.h"
#include "documents/WordBinary.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace documents::test;
namespace reasons = documents::reasons;

// Feeds workbooks to the compound file reader and checks the outcome: whether it was read, the
// reason if not, and the text, in which each cell shown ends with a line feed. Some workbooks are
// fixtures; the others are put together record by record, wrapped in a compound file, and in
// places patched or cut to break one rule at a time. The last test calls the reader directly with
// its own sinks, first to count the progress calls and then to throw from each of them in turn.
std::string fixture(const std::string& name)
{
    return fileBytes(std::string(QUORVIX_TEST_DATA) + "/" + name);
}

TEST(Excel97, GivesTheTextOfLibreOfficesWorkbooksOncePerCellThatShowsIt)
{
    // Made from a CSV file: its words are text, its numbers numbers.
    const CompoundOutcome csv = readCompoundBytes(fixture("doc/workbook.xls"));
    ASSERT_TRUE(csv.read) << csv.reason;
    EXPECT_EQ(csv.text, "Item\nTotal\nTea\nCoffee\n");

    const CompoundOutcome outcome = readCompoundBytes(fixture("ole/prices.xls"));
    const std::string expected = fixture("ole/prices-xls.txt");
    ASSERT_TRUE(outcome.read) << outcome.reason;
    // Both sides are cut into lines and sorted, which still compares how often each line occurs: a
    // string given once too often fails.
    std::vector<std::string> got = nonEmptyLines(outcome.text);
    std::vector<std::string> want = nonEmptyLines(expected);
    // The cells' own strings come before the shared ones: the order is no part of a count.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // Line feeds are not counted, so the two totals agree whatever the order of the lines, and
    // they check the number the program would show.
    for (const bool skip : {false, true})
        EXPECT_EQ(countOf(outcome.text, skip), countOf(expected, skip));
    // Searched for anywhere in the text, so one of these inside a longer line fails too.
    for (const char* absent : {"Цены", "Второй лист", "Примечание", "12", "Page"})
        EXPECT_EQ(outcome.text.find(absent), std::string::npos) << absent;
}

// Takes each 16-bit unit as a whole character, which holds only outside the surrogate range.
std::string utf8Of(std::u16string_view units)
{
    std::string out;
    for (const char16_t u : units)
        documents::appendUtf8(out, u); // the tests' strings hold no surrogates
    return out;
}

struct TextCase
{
    const char* what;
    std::string stream;
    // The whole text in the order the reader gives it, with a line feed after each cell.
    std::string expected;
};

// Shared strings come out in the order of their table, not of the cells, each repeated for every
// cell that shows it. In the first case the cells ask for strings 0, 2, 0 and 0, and the text is
// the first string three times, then the third; the second, which no cell shows, is left out.
// Cells' own strings come ahead of these, which is why the case of three sheets begins with "own"
// though it stands on the second sheet.
TEST(Excel97, GivesEachKindOfTextCellAndNothingElse)
{
    // 12003 characters, more than one record can hold even at a byte each. The first 3000 need 16
    // bits and the rest fit in eight, so the width can change where the string is carried on.
    const std::u16string mixed = std::u16string(3000, u'ж') + u"abc" + std::u16string(9000, u'z');
    // U+00E9 fits in eight bits but takes two bytes in UTF-8, so a reader that copied the 8-bit
    // characters through unchanged would give broken text.
    const std::u16string latin(5000, u'é');
    // A shared string with formatting runs and phonetic data, both skipped, the runs cut by a
    // CONTINUE record (which carries no flags byte: it holds no characters).
    const std::string rich =
        biffRecord(0x00FC, le32(1) + le32(2) + le16s(4) + std::string("\x0C", 1) + le16s(2) +
                               le32(6) + "rich" + le32(0x00010000));
    // Starts with the second four-byte formatting run, then the six phonetic bytes, then the next
    // string's length of 5 and its own flags byte. Taking the first byte here for flags would
    // shift everything after it and lose "after".
    const std::string richRest = biffRecord(0x003C, le32(0x00020003) + "PHONET" + le16s(5) +
                                                        std::string("\x00", 1) + "after");
    const TextCase cases[] = {
        {"a shared string shown by three cells, another by none",
         workbookStream(sst({u"да", u"unused", u"нет"}, 4), labelSst(0, 0, 0) + labelSst(1, 0, 2) +
                                                                labelSst(2, 0, 0) +
                                                                labelSst(3, 0, 0)),
         "да\nда\nда\nнет\n"},
        {"a string of 16-bit characters carried on in 8-bit ones, then in 16-bit ones again",
         workbookStream(sst({mixed, u"next"}, 2, 4000), labelSst(0, 0, 0) + labelSst(0, 1, 1)),
         utf8Of(mixed) + "\nnext\n"},
        {"8-bit characters above 0x7F and 16-bit ones in one table",
         workbookStream(sst({latin, u"Ωmega"}, 2), labelSst(0, 0, 0) + labelSst(0, 1, 1)),
         utf8Of(latin) + "\nΩmega\n"},
        {"formatting runs and phonetic data left out, across a CONTINUE record",
         workbookStream(rich + richRest, labelSst(0, 0, 0) + labelSst(0, 1, 1)), "rich\nafter\n"},
        {"an empty CONTINUE record among a string's characters",
         workbookStream(biffRecord(0x00FC, le32(1) + le32(1) + le16s(6) +
                                               std::string("\x00"
                                                           "abc",
                                                           4)) +
                            biffRecord(0x003C, "") +
                            biffRecord(0x003C, std::string("\x01", 1) + utf16(u"где")),
                        labelSst(0, 0, 0)),
         "abcгде\n"},
        {"a shared string past those the table holds",
         workbookStream(sst({u"one"}, 2), labelSst(0, 0, 0) + labelSst(0, 1, 7)), "one\n"},
        {"a sheet list that points at no sheet: the cells read where they lie",
         [] {
             // The search finds the sheet list's record by its number, 0x0085. Four bytes on, past
             // the number and the length, lies the sheet's position, which is set to 3, inside the
             // stream's first record, where no sheet can begin.
             std::string stream = workbookStream(sst({u"listed"}, 1), labelSst(0, 0, 0));
             put32(stream, stream.find(std::string("\x85\x00", 2)) + 4, 3);
             return stream;
         }(),
         "listed\n"},
        {"sheets found through the sheet list, the strings read after them",
         workbookOfSheets(
             sst({u"first", u"second"}, 3),
             {labelSst(0, 0, 1), label(0, 0, u"own") + labelSst(1, 0, 0), labelSst(0, 0, 1)}),
         "own\nfirst\nsecond\nsecond\n"},
        {"what lies between the globals and the first sheet is no sheet's",
         workbookOfSheets(sst({u"first"}, 1) + biffEof() + label(0, 0, u"stray"),
                          {labelSst(0, 0, 0)}),
         "first\n"},
        {"cells' own strings, numbers between them",
         workbookStream(
             "", label(0, 0, u"Hello") + number(0, 1) + label(0, 2, u"мир") +
                     biffRecord(0x00D6, biffCell(1, 0) + biffString(u"rich") + le16s(1) + le32(0))),
         "Hello\nмир\nrich\n"},
        {"a formula's cached text, and no text for one that gives a number",
         workbookStream("", formula(0, 0, true) + biffRecord(0x0207, biffString(u"Итого 12")) +
                                formula(1, 0, false) + biffRecord(0x0207, biffString(u"stray"))),
         "Итого 12\n"},
        {"a formula's long text carried on in a CONTINUE record",
         workbookStream("", formula(0, 0, true) +
                                biffRecord(0x0207, le16s(6) + std::string("\x00"
                                                                          "abc",
                                                                          4)) +
                                biffRecord(0x003C, std::string("\x01", 1) + utf16(u"где"))),
         "abcгде\n"},
        {"an Excel 5 workbook in Windows-1251",
         biffBof(0x0005, 0x0500) + biffRecord(0x0042, le16s(1251)) + biffEof() +
             biffBof(0x0010, 0x0500) +
             biffRecord(0x0204, biffCell(0, 0) + le16s(6) + "\xCF\xF0\xE8\xE2\xE5\xF2") +
             formula(1, 0, true) + biffRecord(0x0207, le16s(3) + "\xE4\xE0!") + biffEof(),
         "Привет\nда!\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CompoundOutcome outcome = readCompoundBytes(workbookFile(c.stream));
        ASSERT_TRUE(outcome.read) << outcome.reason;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

// A stream's directory entry may claim more bytes than the file holds, over blocks that end or
// that loop back: the workbook is never read as if it held them (which over a loop would go on
// for the gigabytes claimed).
TEST(Excel97, NeverReadsAWorkbookStreamAsLargerThanTheFile)
{
    // 600 labels of six Cyrillic letters hold at least 7200 bytes of text, which takes the stream
    // past the 4096 bytes below which a compound file keeps streams in its small blocks. The
    // offsets worked out below rely on that.
    std::string cells;
    for (std::uint16_t row = 0; row < 600; ++row)
        cells += label(row, 0, u"Ячейка");
    // The writer lays a stream of 4096 bytes or more in the first blocks after the header.
    const std::string good = workbookFile(workbookStream(sst({}, 0), cells));
    const auto le32At = [&](std::size_t at) {
        return documents::readLe32(reinterpret_cast<const unsigned char*>(good.data() + at));
    };
    // The header takes the first 512 bytes, so block n starts at 512 + n * 512. The field at 0x30
    // gives the directory's first block; entries are 128 bytes long and the root comes first, so
    // adding 128 reaches the workbook's entry.
    const std::size_t entry = 512 + le32At(0x30) * 512 + 128;
    // The entry keeps the stream's size at 120. Rounded up to whole blocks: 4100 bytes would give
    // 4611 / 512, which is 9.
    const std::uint32_t blocks = (le32At(entry + 120) + 511) / 512;
    ASSERT_GE(blocks, 8u);
    // The field at 0x4C gives the first block of the allocation table, which has four bytes for
    // each block of the file. The stream starts in block 0 and runs on in order, so its last link
    // is entry blocks - 1. One table block holds 128 entries, so a stream over 64 KiB would put
    // this offset wrong.
    const std::size_t lastLink = 512 + le32At(0x4C) * 512 + 4 * (blocks - 1);
    std::string claimed = good;
    // Just under 2 GiB, far beyond the few kilobytes present, while the chain of blocks still ends
    // where it did.
    put32(claimed, entry + 120, 0x7FFFFF00);
    std::string looping = claimed;
    // The last block now leads back to block 0, so following the chain never reaches an end and
    // the size alone cannot stop it.
    put32(looping, lastLink, 0);
    for (const auto& [what, bytes] :
         {std::pair{"blocks that end", claimed}, std::pair{"blocks that loop", looping}}) {
        SCOPED_TRACE(what);
        const CompoundOutcome outcome = readCompoundBytes(bytes);
        EXPECT_FALSE(outcome.read);
        // Two answers are accepted: the file is no document at all, or it is a damaged one.
        if (!outcome.notDocument) {
            EXPECT_EQ(outcome.reason, reasons::kDamaged);
        }
    }
    // The unpatched file has to be read, or the refusals above might come from a fault in the
    // built file and not from the patches.
    ASSERT_TRUE(readCompoundBytes(good).read);
}

TEST(Excel97, FindsTheWorkbookUnderEitherNameInAnyCase)
{
    const std::string stream = workbookStream(sst({u"x"}, 1), labelSst(0, 0, 0));
    for (const char* name : {"Workbook", "WORKBOOK", "book", "Book"}) {
        SCOPED_TRACE(name);
        const CompoundOutcome outcome = readCompoundBytes(workbookFile(stream, name));
        ASSERT_TRUE(outcome.read) << outcome.reason;
        EXPECT_EQ(outcome.text, "x\n");
    }
    // Excel saving for Excel 5 too keeps both: the newer stream is the one read.
    const CompoundOutcome both = readCompoundBytes(compoundFile(
        {{"Book", biffBof(0x0005, 0x0500) + biffEof() + biffBof(0x0010, 0x0500) +
                      biffRecord(0x0204, biffCell(0, 0) + le16s(3) + "old") + biffEof()},
         {"Workbook", stream}}));
    ASSERT_TRUE(both.read) << both.reason;
    // "Book" is listed first and holds "old", so getting "x" shows that the choice goes by the
    // name and not by the order.
    EXPECT_EQ(both.text, "x\n");
}

TEST(Excel97, RefusesWorkbooksItCannotReadForWhatTheyAre)
{
    const std::string good = workbookStream(sst({u"текст"}, 1), labelSst(0, 0, 0));
    // The string has 13 characters, so the bytes searched for are its length, 0x0D 0x00, and the
    // flags byte 0x01 for 16-bit characters. The length then becomes 0x40, which is 64 characters
    // with only 13 there.
    std::string cutString = workbookStream(sst({u"долгая строка"}, 1), labelSst(0, 0, 0));
    // The string's length claims more characters than its record holds.
    cutString[cutString.find(std::string("\x0D\x00\x01", 3))] = '\x40';
    const struct
    {
        const char* what;
        std::string stream;
        const char* reason;
    } cases[] = {
        {"a password", biffBof() + biffRecord(0x002F, std::string(54, '\x01')) + good,
         reasons::kEncrypted},
        {"an Excel 4 workbook", biffBof(0x0005, 0x0400) + biffEof(), reasons::kUnreadable},
        {"no beginning record", label(0, 0, u"text") + biffEof(), reasons::kDamaged},
        {"a record cut short", good.substr(0, good.size() - 3), reasons::kDamaged},
        {"a shared string cut short", cutString, reasons::kDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CompoundOutcome outcome = readCompoundBytes(workbookFile(c.stream));
        EXPECT_FALSE(outcome.read);
        EXPECT_EQ(outcome.reason, c.reason);
        // A damaged workbook may have given some of its text before the break was met; the other
        // refusals must come before any text.
        if (c.reason != reasons::kDamaged) {
            EXPECT_EQ(outcome.text, "");
        }
    }
}

TEST(Excel97, NeverThrowsAnythingButItsOwnErrorsOnAFixtureCutAnywhere)
{
    const std::string good = fixture("ole/prices.xls");
    // Steps of 61 share no factor with the 512-byte blocks, so the cuts fall at ever different
    // places within them. The first size is 0, an empty input.
    for (std::size_t size = 0; size < good.size(); size += 61) {
        SCOPED_TRACE(size);
        const CompoundOutcome outcome = readCompoundBytes(good.substr(0, size));
        // A cut file may still be read if what it lost was not needed; when it is not read, the
        // reason has to be damage.
        if (!outcome.read) {
            EXPECT_EQ(outcome.reason, reasons::kDamaged);
        }
    }
}

// Not derived from std::exception, so a handler for that type inside the reader could not swallow
// it, and the test can tell it from the reader's own errors.
struct Closed
{
};

// Throws from the progress call whose number it was given, counting from 1. It does not pass calls
// on to the base class, whose own counters stay at 0.
class ClosingSink : public CollectingSink
{
public:
    explicit ClosingSink(int call) : m_call(call) {}
    void progress(std::int64_t, std::int64_t) override
    {
        if (++m_calls == m_call)
            throw Closed();
    }

private:
    int m_call;
    int m_calls = 0;
};

TEST(Excel97, TellsItsProgressAndStopsWhenTheSinkThrows)
{
    std::vector<std::u16string> strings;
    std::string cells;
    for (std::uint16_t row = 0; row < 3000; ++row) {
        // Each string is 53 characters, 104 bytes in UTF-8 and 105 with its line feed, so 3000
        // cells give about 315000 bytes, nearly five times 64 KiB.
        strings.push_back(u"строка номер " + std::u16string(40, u'ы'));
        cells += labelSst(row, 0, row);
    }
    const std::string bytes = workbookFile(workbookStream(sst(strings, 3000), cells));
    MemoryInput whole(bytes);
    CollectingSink counted;
    documents::readCompoundFile(whole, counted);
    EXPECT_GE(counted.progressCalls(), 6) << "progress at least every 64 KiB given out";
    // The last call reports the full size of the file, so a bar driven by it ends full.
    EXPECT_EQ(counted.lastDone(), static_cast<std::int64_t>(bytes.size()));
    // Tries a throw at every call the first reading made. This relies on the same bytes giving the
    // same calls each time; with fewer calls the later sinks would never throw.
    for (int call = 1; call <= counted.progressCalls(); ++call) {
        SCOPED_TRACE(call);
        MemoryInput input(bytes);
        ClosingSink sink(call);
        // The sink's exception must come out as its own type, neither swallowed nor turned into a
        // reason for refusing the document.
        EXPECT_THROW(documents::readCompoundFile(input, sink), Closed);
    }
}

} // namespace
