/*
 * Checks that reading a compound file gives the text of the Word document in it, or refuses the
 * file for the right reason. Documents come from fixtures on disk or from layouts that a builder
 * turns into bytes, so a test can bend one field of an otherwise good file. readBytes passes such
 * bytes to documents::readCompoundFile and folds text, error and refusal into one Outcome.
 * runCountOf goes the longer way, through a counting run with a fake window, whose count must
 * equal that of the expected text. The last tests use inputs and sinks that throw or keep records.
 */
#include "documents/WordBinary.h"

#include "count/CountRun.h"
#include "count/FakeWindow.h"
#include "count/TestSupport.h"
#include "documents/CompoundFile.h"
#include "documents/CompoundTestSupport.h"
#include "documents/DocumentTestSupport.h"
#include "documents/WordBuilder.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using documents::DocumentError;
using documents::NotADocument;
using documents::test::CollectingSink;
using documents::test::compoundFile;
using documents::test::countOf;
using documents::test::eightBit;
using documents::test::kPage;
using documents::test::kTextAt;
using documents::test::le32;
using documents::test::MemoryInput;
using documents::test::nonEmptyLines;
using documents::test::Piece;
using documents::test::put16;
using documents::test::put32;
using documents::test::unicode;
using documents::test::utf16;
using documents::test::word6File;
using documents::test::Word6Layout;
using documents::test::wordFile;
using documents::test::WordLayout;
namespace reasons = documents::reasons;

std::string fixture(const std::string& name)
{
    // QUORVIX_TEST_DATA is a macro the build must define as a string, the directory above doc.
    return documents::test::fileBytes(std::string(QUORVIX_TEST_DATA) + "/doc/" + name);
}

// How a read ended: the text given out, and the reason when it threw.
struct Outcome
{
    // Read is the starting value, so an outcome stays Read unless one of the two handlers in
    // readBytes changes it.
    enum Kind { Read, Error, NotDocument } kind = Read;
    std::string text;
    std::string reason;
};

// Turns the two refusals the reader may throw into values that a test can compare. Any other
// exception leaves this function and fails the test that called it.
Outcome readBytes(std::string bytes)
{
    MemoryInput input(std::move(bytes));
    CollectingSink sink;
    Outcome outcome;
    try {
        documents::readCompoundFile(input, sink);
    } catch (const DocumentError& error) {
        outcome.kind = Outcome::Error;
        outcome.reason = error.reason();
    } catch (const NotADocument&) {
        outcome.kind = Outcome::NotDocument;
    }
    // Taken after the handlers, so that text given out before an error is seen too; some tests
    // check that there was none.
    outcome.text = sink.collected();
    return outcome;
}

// Word's marks of a field: its code follows the begin, its result the separator.
const std::u16string kBegin(1, u'\x13');
// The marks are strings, not characters, so that a literal can be joined to them: u"page " +
// u'\x13' would move a pointer instead of appending.
const std::u16string kSeparator(1, u'\x14');
const std::u16string kEnd(1, u'\x15');

// A layout of these pieces, all else as its builder has it: Word 97's or Word 6's.
template <class Layout> Layout ofPieces(decltype(Layout::pieces) pieces)
{
    // Starts from the builder's defaults and replaces the pieces alone, so a caller can go on to
    // change any single field of what it gets back.
    Layout layout;
    layout.pieces = std::move(pieces);
    return layout;
}

// Names the layout type once, so that the cases can pass a plain braced list of pieces.
WordLayout body(std::vector<Piece> pieces)
{
    return ofPieces<WordLayout>(std::move(pieces));
}

// A document's layout and the text it holds.
template <class Layout> struct LayoutCase
{
    const char* what;
    Layout layout;
    // In UTF-8, as the sink collects it, whatever encoding the pieces are stored in.
    std::string expected;
};
using TextCase = LayoutCase<WordLayout>;

// Compares line by line without the empty lines, so a different number of blank lines is no
// failure, and then compares the counts.
TEST(WordBinary, GivesTheTextOfItsFixturesAsTheSourceHoldsIt)
{
    for (const char* name : {"letter-ru", "letter-en", "body-ru"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = readBytes(fixture(std::string(name) + ".doc"));
        const std::string expected = fixture(std::string(name) + ".txt");
        ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
        EXPECT_EQ(nonEmptyLines(outcome.text), nonEmptyLines(expected));
        // The second argument says whether spaces are skipped; both settings are checked, because
        // a fault in spaces alone would not show in the count that skips them.
        EXPECT_EQ(countOf(outcome.text, false), countOf(expected, false));
        EXPECT_EQ(countOf(outcome.text, true), countOf(expected, true));
    }
}

TEST(WordBinary, CountsABodyOnlyDocumentAsLibreOfficesPlainTextExportDoes)
{
    std::string exported = fixture("body-ru.libreoffice.txt");
    // The export starts with a byte order mark, which is no character of the document.
    ASSERT_EQ(exported.rfind("\xEF\xBB\xBF", 0), 0u);
    exported.erase(0, 3);
    const Outcome outcome = readBytes(fixture("body-ru.doc"));
    ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
    // Only the counts are compared here, not the lines, as the export's layout of the text is not
    // what this test is about.
    EXPECT_EQ(countOf(outcome.text, false), countOf(exported, false));
    EXPECT_EQ(countOf(outcome.text, true), countOf(exported, true));
}

TEST(WordBinary, LeavesOutHiddenTextDeletedChangesCommentsAndListNumbers)
{
    const Outcome outcome = readBytes(fixture("letter-ru.doc"));
    ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
    for (const char* absent : {"скрытый", "удалённые", "Заметка", "1.", "Автор"})
        EXPECT_EQ(outcome.text.find(absent), std::string::npos) << absent;
    // Literals are split after an escape such as \x91 where a hexadecimal digit follows, since the
    // escape would otherwise take in that digit too: "\x91" "2" would become one escape, \x912.
    for (const char* present : {"остаётся всё прочее", "Пятница, 5 апреля", "Страница 1 из 1",
                                "Верхний колонтитул", "10\xC2\xA0кг",
                                "1\xE2\x80\x91"
                                "2"})
        EXPECT_NE(outcome.text.find(present), std::string::npos) << present;
}

TEST(WordBinary, GivesTheTextOfPiecesByTheirMarks)
{
    // Fields are followed through their nesting: in the IF case the inner result "1" lies within
    // the outer field's code and goes with it, so "yes" is left. Of the control marks, 0x1F
    // becomes a soft hyphen, U+00AD, and 0x1E a non-breaking hyphen, U+2011, while 0x01 to 0x05
    // and 0x08 vanish. In an 8-bit piece 0x93 becomes a curly quote, but 0x80 is expected as
    // U+0080, not as the euro sign that Windows-1252 has there.
    const TextCase cases[] = {
        {"a field's result without its code",
         body({unicode(u"page " + kBegin + u" PAGE " + kSeparator + u"7" + kEnd + u" of")}),
         "page 7 of"},
        {"a field nested in a field's code",
         body({unicode(u"<" + kBegin + u"IF " + kBegin + u"PAGE" + kSeparator + u"1" + kEnd +
                       u" = 1 " + kSeparator + u"yes" + kEnd + u">")}),
         "<yes>"},
        {"a field nested in a field's result",
         body({unicode(u"<" + kBegin + u"A" + kSeparator + u"x" + kBegin + u"B" + kSeparator +
                       u"y" + kEnd + u"z" + kEnd + u">")}),
         "<xyz>"},
        {"a field with no result", body({unicode(u"a" + kBegin + u"TC \"entry\"" + kEnd + u"b")}),
         "ab"},
        {"stray separators and ends", body({unicode(kSeparator + u"a" + kEnd + u"b")}), "ab"},
        {"breaks of every kind",
         body({unicode(u"p\rl\vpg\fcol\x0E"
                       u"cell\x07tab\tend")}),
         "p\nl\npg\ncol\ncell\ntab\tend"},
        {"marks that are no characters, and a soft hyphen that is one",
         body({unicode(u"a\x01"
                       u"b\x08"
                       u"c\x02"
                       u"d\x05"
                       u"e\x1F"
                       u"f\x03"
                       u"g\x04"
                       u"h")}),
         "abcde\u00ADfgh"},
        {"a non-breaking hyphen and space",
         body({unicode(u"1\x1E"
                       u"2\u00A0"
                       u"kg")}),
         "1\xE2\x80\x91"
         "2\xC2\xA0kg"},
        {"an 8-bit piece with Windows quotes and an ellipsis",
         body({eightBit("\x93"
                        "caf\xE9"
                        "\x94\x85 \x96\xA0\x80")}),
         "\xE2\x80\x9C"
         "caf\xC3\xA9\xE2\x80\x9D\xE2\x80\xA6 \xE2\x80\x93\xC2\xA0\xC2\x80"},
        {"8-bit and 16-bit pieces in turn",
         body({eightBit("Hello, "), unicode(u"мир"), eightBit("!")}),
         "Hello, \xD0\xBC\xD0\xB8\xD1\x80!"},
        {"a surrogate pair split between pieces",
         body({unicode(u"a\xD83D"), unicode(u"\xDE00"
                                            u"b")}),
         "a\xF0\x9F\x98\x80"
         "b"},
        {"lone surrogates",
         body({unicode(u"a\xDE00"
                       u"b\xD83D"
                       u"c\xD83D")}),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD"},
        {"the piece table in a table stream named by the flags",
         [] {
             WordLayout layout = body({unicode(u"one")});
             // This bit makes the reader look for the piece table in 1Table instead of 0Table. A
             // damaged case further down sets the same bit but keeps the name 0Table, and there
             // the table is not found.
             layout.flags = 0x0200;
             return layout;
         }(),
         "one"},
        {"property entries before the piece table",
         [] {
             WordLayout layout = body({unicode(u"two")});
             // One property entry to be stepped over: the kind 0x01, the length 3 in two
             // little-endian bytes, then the three bytes xyz. The explicit length of 6 is needed
             // because the string holds a zero byte.
             layout.clxPrefix = std::string("\x01\x03\x00xyz", 6);
             return layout;
         }(),
         "two"},
        {"the stories in order, comments and what follows the last story left out",
         [] {
             WordLayout layout = body({unicode(u"T\rF\rH\rC\rE\rX\rY\r\r")});
             // Eight story lengths in characters, which add up to 14, while the piece holds 15.
             // The fourth story is empty and the fifth, "C\r", holds the comments, so it is passed
             // over. The last \r lies beyond the sum and must not come out.
             layout.ccp = {2, 2, 2, 0, 2, 2, 2, 2};
             return layout;
         }(),
         "T\nF\nH\nE\nX\nY\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(wordFile(c.layout));
        // An assertion rather than an expectation: when the read failed, comparing the text would
        // only add noise.
        ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

// What a run finds in a document file: the count of its report, as digits.
std::string runCountOf(const std::string& file, bool skipSpaces)
{
    FakeWindow window;
    // The window offers a file and no buffer, so the run has to take the file by its name.
    window.buffer = false;
    window.file = true;
    window.name = file;
    window.passSpace = skipSpaces;
    FakeClipboard clipboard;
    count::RunIo io;
    // The real sniff and reader are plugged in, so the run must first recognise the document from
    // its bytes and then read it, with only the window and clipboard faked.
    io.sniffDocument = documents::sniff;
    io.readDocument = documents::readDocument;
    count::runCount(window, clipboard, count::Separators{}, io);
    return window.reportedCount();
}

// The run counts the file as the text expected, spaces skipped and spaces counted.
void expectRunCountsAs(const std::string& file, const std::string& expected)
{
    for (const bool skip : {true, false})
        EXPECT_EQ(runCountOf(file, skip), std::to_string(countOf(expected, skip)))
            << (skip ? "spaces skipped" : "spaces counted");
}

// The run counts a Word document's UTF-16 as it lies in the pieces, without a detour through
// UTF-8: each count must be that of the text the pieces hold.
TEST(WordBinary, TheRunCountsThePiecesAsTheTextTheyHold)
{
    // These cases aim at the places where counting UTF-16 in stretches could go wrong: surrogate
    // pairs cut by a piece, by a stretch or by a dropped mark, a high surrogate with nothing after
    // it, and breaks next to spaces. A mark that is dropped between two halves leaves them one
    // character, so x, the pair and y count as three.
    const TextCase cases[] = {
        {"a field's code in a 2-byte piece",
         body({unicode(u"page " + kBegin + u" PAGE \\* MERGEFORMAT " + kSeparator + u"7" + kEnd +
                       u" of 9\r")}),
         "page 7 of 9\n"},
        {"a compressed piece with Windows quotes, a field and breaks",
         body({eightBit("\x93"
                        "caf\xE9\x94 \x85\r\x13 TIME \x14"
                        "12:00\x15\t!\r")}),
         "\xE2\x80\x9C"
         "caf\xC3\xA9\xE2\x80\x9D \xE2\x80\xA6\n12:00\t!\n"},
        {"a compressed piece longer than any vector, its table's bytes here and there",
         body({eightBit([] {
             // A copy is 14 bytes long, so the piece has 840 bytes, with bytes from the table's
             // range 0x80 to 0x9F at shifting places within a vector.
             std::string stored;
             for (int i = 0; i < 60; ++i)
                 stored += "\x93quoted\x94 caf\xE9\r";
             return stored;
         }())}),
         [] {
             // Built by the same number of rounds as the stored bytes, with the quotes and é in
             // UTF-8 and the carriage return as a line feed.
             std::string text;
             for (int i = 0; i < 60; ++i)
                 text += "\xE2\x80\x9Cquoted\xE2\x80\x9D caf\xC3\xA9\n";
             return text;
         }()},
        {"breaks, tabs and spaces", body({unicode(u"a b\r\tc\x07\x0B d  \r")}),
         "a b\n\tc\n\n d  \n"},
        {"a surrogate pair cut between pieces", body({unicode(u"a \xD83D"), unicode(u"\xDE00 b")}),
         "a \xF0\x9F\x98\x80 b"},
        {"a surrogate pair cut between two stretches the reader gives",
         body({unicode(std::u16string(8191, u'ж') + u"\xD83D\xDE00 z")}),
         [] {
             // The 8,191 letters make the high surrogate the 8,192nd unit of the piece, so the low
             // one is the first after a power of two. Expected are the letters, two bytes apiece,
             // and then the pair whole.
             std::string text;
             for (int i = 0; i < 8191; ++i)
                 text += "\xD0\xB6";
             return text + "\xF0\x9F\x98\x80 z";
         }()},
        {"a pair whose halves a dropped mark parts", body({unicode(u"x\xD83D\x01\xDE00y")}),
         "x\xF0\x9F\x98\x80y"},
        {"a lone high surrogate at the very end", body({unicode(u"a b\xD83D")}), "a b\xEF\xBF\xBD"},
    };
    TempDir dir;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = wordFile(c.layout);
        // The text is checked first, so that a wrong count after it points to the counting and not
        // to the reading.
        const Outcome outcome = readBytes(bytes);
        ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
        EXPECT_EQ(outcome.text, c.expected);
        // The same name is written anew for each case, in a directory that lasts for the whole
        // test.
        expectRunCountsAs(dir.write("case.doc", bytes), c.expected);
    }
}

// A page of character properties over three runs of text, which end at the offsets bounds[1..3]
// of the text's stream: the middle one carries the given properties, the others none.
std::string propertyPage(const std::array<std::uint32_t, 4>& bounds, const std::string& properties)
{
    // The page starts as zeros, which also leaves the first and third runs with the offset 0,
    // meaning no properties of their own.
    std::string page(512, '\0');
    // Four offsets of four bytes fill bytes 0 to 15; one byte for each of the three runs comes
    // next, at 16 to 18.
    for (std::size_t i = 0; i < bounds.size(); ++i)
        put32(page, 4 * i, bounds[i]);
    // Must be even, as the page stores half of it in one byte: 0x1F0 is kept as 0xF8.
    const std::size_t chpxAt = 0x1F0;
    page[16 + 1] = static_cast<char>(chpxAt / 2);
    // A length byte stands before the properties. They start at 497 and must end before byte 511,
    // so at most 14 bytes fit.
    page[chpxAt] = static_cast<char>(properties.size());
    page.replace(chpxAt + 1, properties.size(), properties);
    // The last byte of the page holds the number of runs, from which a reader works out where the
    // offsets end.
    page[511] = 3;
    return page;
}

// A page of character properties over "seen hidden seen" at kTextAt: its middle run carries
// the given properties.
WordLayout formattedRun(const std::string& properties)
{
    WordLayout layout;
    layout.pieces = {unicode(u"seen hidden seen")};
    const std::uint32_t fc = kTextAt;
    // Offsets are in bytes, two to a character: "seen " ends at 10, "hidden " at 24 and "seen" at
    // 32. The middle run takes its space with it, hence "seen seen" when it is left out.
    layout.chpxPage = propertyPage({fc, fc + 10, fc + 24, fc + 32}, properties);
    // The table that leads to the page: the first and last offsets it covers, then the page's
    // number in four bytes.
    layout.chpxBins = le32(fc) + le32(fc + 32) + le32(kPage);
    return layout;
}

// The properties of a run of "seen hidden seen", and what of it is shown.
struct FormattingCase
{
    const char* what;
    std::string properties;
    std::string expected;
};

// Reads the file that file() makes of each case's properties.
template <class MakeFile> void expectShownText(std::span<const FormattingCase> cases, MakeFile file)
{
    // Stops at the first file that cannot be read, but goes on past a text that differs.
    for (const FormattingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(file(c.properties));
        ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

TEST(WordBinary, LeavesOutRunsThatDirectFormattingHidesOrMarksDeleted)
{
    // A property is a two-byte little-endian code and its operand, so 3C 08 01 is code 0x083C with
    // operand 1. Operand 0x81 asks for the opposite of the style, which hides nothing here, so the
    // run becomes hidden. In 71 CA 02 AA BB the byte 02 is the operand's length; a reader that
    // steps wrongly misses the hidden mark behind it. In the case cut short the length claims 9
    // bytes and 1 is there, and the text stays visible. Explicit lengths keep the zero bytes.
    const FormattingCase cases[] = {
        {"hidden", std::string("\x3C\x08\x01", 3), "seen seen"},
        {"hidden off", std::string("\x3C\x08\x00", 3), "seen hidden seen"},
        {"hidden as the opposite of a plain style", std::string("\x3C\x08\x81", 3), "seen seen"},
        {"deleted", std::string("\x00\x08\x01", 3), "seen seen"},
        {"bold", std::string("\x35\x08\x01", 3), "seen hidden seen"},
        {"hidden after a property of variable length",
         std::string("\x71\xCA\x02\xAA\xBB\x3C\x08\x01", 8), "seen seen"},
        {"a property cut short", std::string("\x71\xCA\x09\xAA", 4), "seen hidden seen"},
    };
    expectShownText(
        cases, [](const std::string& properties) { return wordFile(formattedRun(properties)); });
}

TEST(WordBinary, FindsItsStreamsWhateverTheCaseOfTheirNames)
{
    const struct
    {
        const char* word;
        const char* table;
    } cases[] = {
        {"worddocument", "0table"},
        {"WORDDOCUMENT", "0TABLE"},
        {"wORDdOCUMENT", "0Table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        WordLayout layout = body({unicode(u"named")});
        // Both names are changed together, since a document is read only when its text stream and
        // its table stream are both found.
        layout.wordName = c.word;
        layout.tableName = c.table;
        const Outcome outcome = readBytes(wordFile(layout));
        ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
        EXPECT_EQ(outcome.text, "named");
    }
}

TEST(CompoundFileNames, CompareByTheirUppercaseForms)
{
    const struct
    {
        const char* entry;
        const char* name;
        bool same;
    } cases[] = {
        {"worddocument", "WordDocument", true},
        {"POWERPOINT DOCUMENT", "PowerPoint Document", true},
        {"PowerPo\xC4\xB1nt Document", "PowerPoint Document", true}, // a dotless i
        {"Encrypted\xC5\xBFummary", "EncryptedSummary", true},       // a long s
        {"WordDocumen", "WordDocument", false},
        {"WordDocuments", "WordDocument", false},
        {"W\xC3\xB6rdDocument", "WordDocument", false},
        {"Word Document", "WordDocument", false},
        {"1Table", "0Table", false},
        {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(documents::sameEntryName(c.entry, c.name), c.same) << c.entry << " / " << c.name;
}

// Pieces are plain bytes here, already in the document's code page or in 16-bit units, and stand
// in the file as given.
Word6Layout word6(std::vector<std::string> pieces)
{
    return ofPieces<Word6Layout>(std::move(pieces));
}

using Word6Case = LayoutCase<Word6Layout>;

// Shared by the test of the text and the test of the run's count, so a case added here is checked
// both ways. A case is pushed with its pieces first, and cases.back() then changes the fields that
// make it special.
std::vector<Word6Case> word6Cases()
{
    std::vector<Word6Case> cases;
    cases.push_back({"Russian in Windows-1251, saved whole",
                     word6({"\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\r\xB8\xEB\xEA\xE0\r"}),
                     "Привет, мир!\nёлка\n"});
    // With complex off the text is stored whole and no piece table is used to find it.
    cases.back().layout.complex = false;
    cases.push_back({"Word 6 pieces the table lists out of order", word6({"second\r", "first\t"}),
                     "first\tsecond\n"});
    cases.back().layout.nFib = 0x0065;
    // The order names pieces by their place in the file: {1, 0} puts "first" before "second" in
    // the text, though "second" is stored first.
    cases.back().layout.order = {1, 0};
    cases.push_back({"English in Windows-1252", word6({"\x93quoted\x94 \x85 caf\xE9\x96"}),
                     "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6 caf\xC3\xA9\xE2\x80\x93"});
    // The language decides the code page for 8-bit text: 0x0409, US English, leads to
    // Windows-1252, where 0xE9 is é.
    cases.back().layout.lid = 0x0409;
    cases.push_back({"Greek in Windows-1253", word6({"\xE1\xE2\xE3 \xC1"}), "αβγ Α"});
    // Greek, so the same kind of bytes is read by another table: 0xE1 is α here and would be á in
    // Windows-1252.
    cases.back().layout.lid = 0x0408;
    cases.push_back({"Japanese in Shift-JIS, two bytes a letter",
                     word6({"\x93\xFA\x96\x7B\x8C\xEA abc"}), "日本語 abc"});
    // Japanese, where two bytes can make one letter: 93 FA is 日. Read as Windows-1252, 0x93 would
    // be a quotation mark.
    cases.back().layout.lid = 0x0411;
    cases.push_back({"a Far East version's 16-bit text, pieces out of order",
                     word6({utf16(u"世界\r"), utf16(u"你好, ")}), "你好, 世界\n"});
    // This bit marks text stored in 16-bit units, which is then read as UTF-16 and not through the
    // language's code page.
    cases.back().layout.flags = 0x1000;
    cases.back().layout.order = {1, 0};
    cases.back().layout.lid = 0x0804;
    cases.push_back(
        {"a Far East version's 16-bit text saved whole", word6({utf16(u"中文 z")}), "中文 z"});
    cases.back().layout.flags = 0x1000;
    // The same 16-bit text without a piece table, so the width has to come from the flag and not
    // from the table.
    cases.back().layout.complex = false;
    cases.push_back({"a piece table left in a file saved whole", word6({"whole"}), "whole"});
    cases.back().layout.complex = false;
    // A piece table is present although the flags say the text is whole, and it must not be
    // followed.
    cases.back().layout.staleClx = true;
    cases.push_back({"the flag of a fast save but no piece table", word6({"fast"}), "fast"});
    cases.back().layout.complex = false;
    // The flag promises a piece table that is not there, so the reader has to fall back on the
    // text as it lies.
    cases.back().layout.flags = 0x0004;
    cases.push_back({"a field's result without its code",
                     word6({"page \x13 PAGE \x14"
                            "7\x15 of \x13 NUMPAGES \x14"
                            "9\x15\r"}),
                     "page 7 of 9\n"});
    cases.push_back(
        {"the stories in order, comments left out", word6({"T\rF\rC\rE\r"}), "T\nF\nE\n"});
    // The fifth count is that of the comments, "C\r", and is skipped; the sixth, "E\r", still
    // comes out, so the skipped story must move the position on.
    cases.back().layout.ccp = {2, 2, 0, 0, 2, 2, 0, 0};
    cases.push_back({"a Word 95 block under Word 97's identifier", word6({"mixed\r"}), "mixed\n"});
    // The identifier alone must not choose how the block is laid out, since here it says Word 97
    // while the rest is Word 95's.
    cases.back().layout.ident = 0xA5EC;
    cases.push_back({"its stream named in capitals", word6({"caps"}), "caps"});
    cases.back().layout.wordName = "WORDDOCUMENT";
    return cases;
}

// Follows the path of the Word 97 tests, with the older file builder in place of the newer one.
TEST(WordBinary, ReadsWord6And95TextInTheDocumentsCodePage)
{
    for (const Word6Case& c : word6Cases()) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(word6File(c.layout));
        ASSERT_EQ(outcome.kind, Outcome::Read) << outcome.reason;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

TEST(WordBinary, TheRunCountsAWord95DocumentAsTheTextItHolds)
{
    TempDir dir;
    for (const Word6Case& c : word6Cases()) {
        SCOPED_TRACE(c.what);
        // The text itself is not compared here, as the test before this one does so for the same
        // cases.
        expectRunCountsAs(dir.write("case.doc", word6File(c.layout)), c.expected);
    }
}

// A Word 95 page of character properties over "seen hidden seen": its middle run carries the
// given properties, in Word 6's 1-byte codes.
Word6Layout word6FormattedRun(const std::string& properties)
{
    Word6Layout layout = word6({"seen hidden seen"});
    layout.complex = false;
    const std::uint32_t fc = kTextAt;
    // One byte to a character, so the bounds are 5, 12 and 16, half of those in the 16-bit
    // document above.
    layout.chpxPage = propertyPage({fc, fc + 5, fc + 12, fc + 16}, properties);
    std::string bins = le32(fc) + le32(fc + 16);
    // The page number takes two bytes here, against four in a Word 97 table. The high byte is
    // written as zero, so kPage must stay below 256.
    bins += std::string(1, static_cast<char>(kPage)) + std::string(1, '\0');
    layout.chpxBins = bins;
    return layout;
}

TEST(WordBinary, LeavesOutWord95RunsThatFormattingHidesOrMarksDeleted)
{
    // Codes are one byte: 5C hides, 41 marks as deleted and 55 is bold. To reach the hidden mark
    // in the longest case, the reader must know that 5F has three bytes of operand and 5D has two:
    // 5F 01 02 03, 5D 04 00, 5C 01. After 44 the next byte is a length, so 44 02 AA BB is stepped
    // over as four bytes, while 44 09 AA claims more than there is.
    const FormattingCase cases[] = {
        {"hidden", std::string("\x5C\x01", 2), "seen seen"},
        {"hidden off", std::string("\x5C\x00", 2), "seen hidden seen"},
        {"hidden as the opposite of a plain style", std::string("\x5C\x81", 2), "seen seen"},
        {"deleted", std::string("\x41\x01", 2), "seen seen"},
        {"bold", std::string("\x55\x01", 2), "seen hidden seen"},
        {"hidden after a size and a font", std::string("\x5F\x01\x02\x03\x5D\x04\x00\x5C\x01", 9),
         "seen seen"},
        {"hidden after a property of variable length", std::string("\x44\x02\xAA\xBB\x5C\x01", 6),
         "seen seen"},
        {"a property cut short", std::string("\x44\x09\xAA", 3), "seen hidden seen"},
    };
    expectShownText(cases, [](const std::string& properties) {
        return word6File(word6FormattedRun(properties));
    });
}

TEST(WordBinary, RefusesWord95DocumentsItCannotReadForWhatTheyAre)
{
    // Pairs a layout with the reason it must be refused for. The expected text is left empty,
    // since none may be given out.
    std::vector<std::pair<Word6Case, const char*>> cases;
    cases.push_back({{"encrypted", word6({"secret"}), ""}, reasons::kEncrypted});
    cases.back().first.layout.flags = 0x0100;
    cases.push_back({{"older than Word 6", word6({"old"}), ""}, reasons::kUnreadable});
    cases.back().first.layout.nFib = 45;
    cases.push_back({{"a text past the stream's end", word6({"short"}), ""}, reasons::kDamaged});
    // The text has 5 characters but the count claims 5000. With complex off the claim is measured
    // against the stream itself, not against a piece table.
    cases.back().first.layout.ccp = {5000, 0, 0, 0, 0, 0, 0, 0};
    cases.back().first.layout.complex = false;
    cases.push_back(
        {{"a piece table past the stream's end", word6({"abc"}), ""}, reasons::kDamaged});
    cases.back().first.layout.clxMove = 0x00FFFFFF;
    for (const auto& [c, reason] : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(word6File(c.layout));
        EXPECT_EQ(outcome.kind, Outcome::Error);
        EXPECT_EQ(outcome.reason, reason);
        // The refusal has to come before any text reaches the sink, or part of a document would be
        // counted.
        EXPECT_EQ(outcome.text, "");
    }
}

TEST(WordBinary, RefusesDamagedDocumentsAsDamaged)
{
    // A small document that is whole, from which each case but the last departs in one respect, so
    // the error can be put down to that change.
    const auto plain = [] {
        WordLayout layout;
        layout.pieces = {unicode(u"text")};
        return layout;
    };
    struct DamageCase
    {
        const char* what;
        WordLayout layout;
    };
    std::vector<DamageCase> cases;
    cases.push_back({"a wrong identifier", plain()});
    cases.back().layout.ident = 0x1234;
    cases.push_back({"too few counts", plain()});
    // The block says how many of its counts are present; with five, the reader lacks some it needs
    // and must not take them from the bytes that follow.
    cases.back().layout.longs = 5;
    cases.push_back({"a piece past the end of the stream", plain()});
    cases.back().layout.pieces[0].fcShift = 100000;
    cases.push_back({"an 8-bit piece past the end of the stream", plain()});
    cases.back().layout.pieces = {eightBit("abc")};
    cases.back().layout.pieces[0].fcShift = 2;
    cases.push_back({"a piece table cut short", plain()});
    cases.back().layout.clxCut = 4;
    cases.push_back({"a table stream cut short", plain()});
    cases.back().layout.tableCut = 3;
    cases.push_back({"a piece table of an unknown kind", plain()});
    // An entry of the table's block starts with its kind, and 0x07 is neither a property entry, 1,
    // nor the piece table, 2.
    cases.back().layout.clxPrefix = "\x07";
    cases.push_back({"property entries longer than the piece table", plain()});
    // A property entry whose length, FF 7F, is 32,767 bytes, far past the end of the block;
    // stepping over it unchecked would read outside.
    cases.back().layout.clxPrefix = "\x01\xFF\x7F";
    cases.push_back({"pieces out of order", plain()});
    // The character positions that bound the pieces must rise; 4 followed by 0 would give a piece
    // of negative length.
    cases.back().layout.cps = {4, 0};
    cases.push_back({"a negative count", plain()});
    cases.back().layout.ccp = {-5};
    cases.push_back({"a missing table stream", plain()});
    cases.back().layout.flags = 0x0200;
    // The flag asks for 1Table while the file has only 0Table, and the reader may not take the
    // other stream in its place.
    cases.back().layout.tableName = "0Table";
    cases.push_back({"a character page past the end of the stream", formattedRun("")});
    // Points one page beyond the page the layout holds, so the text could be read but its hidden
    // runs could not be known.
    cases.back().layout.chpxBins = le32(kTextAt) + le32(kTextAt + 32) + le32(kPage + 1);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(wordFile(c.layout));
        EXPECT_EQ(outcome.kind, Outcome::Error);
        EXPECT_EQ(outcome.reason, reasons::kDamaged);
    }
}

TEST(WordBinary, RefusesProtectedAndOlderWordDocumentsForWhatTheyAre)
{
    WordLayout encrypted;
    encrypted.pieces = {unicode(u"secret")};
    encrypted.flags = 0x0100;
    // Copied from the encrypted layout, with the flag cleared so that the version number is the
    // one ground left for refusal.
    WordLayout word2 = encrypted;
    word2.flags = 0;
    word2.nFib = 45;
    // The package case has no Word stream at all: the two entries EncryptionInfo and
    // EncryptedPackage together are enough to report encryption. The next test shows that one of
    // them is not.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"saved by LibreOffice with a password", fixture("protected.doc"), reasons::kEncrypted},
        {"marked encrypted", wordFile(encrypted), reasons::kEncrypted},
        {"an encrypted Office Open XML package",
         compoundFile({{"EncryptionInfo", std::string(64, '\x04')},
                       {"EncryptedPackage", std::string(5000, '\x5A')}}),
         reasons::kEncrypted},
        {"older than Word 6", wordFile(word2), reasons::kUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(c.bytes);
        EXPECT_EQ(outcome.kind, Outcome::Error);
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_EQ(outcome.text, "");
    }
}

TEST(WordBinary, LeavesCompoundFilesOfOtherKindsToBeCountedAsText)
{
    // These containers are sound but hold no Word document, which is reported apart from damage,
    // and with no text given out, so a caller is free to treat the bytes as text.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a Visio drawing", compoundFile({{"VisioDocument", std::string(600, '\x01')}})},
        {"a message", compoundFile({{"__substg1.0_0037001F", utf16(u"Subject")}})},
        {"half of an encrypted package", compoundFile({{"EncryptionInfo", "info"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(c.bytes);
        EXPECT_EQ(outcome.kind, Outcome::NotDocument);
        EXPECT_EQ(outcome.text, "");
    }
}

TEST(WordBinary, AsksForAFileWhenGivenAStream)
{
    // The second argument makes the input pass for a stream, though its bytes are those of a good
    // document; the refusal must rest on the kind of input alone.
    MemoryInput input(fixture("letter-en.doc"), true);
    CollectingSink sink;
    try {
        documents::readCompoundFile(input, sink);
        // Without this the test would pass when nothing is thrown.
        FAIL() << "a stream was read";
    } catch (const DocumentError& error) {
        EXPECT_EQ(error.reason(), reasons::kNeedsFile);
    }
}

TEST(WordBinary, RefusesABrokenContainerAsDamaged)
{
    const std::string good = fixture("letter-en.doc");
    // Works on a fresh copy each time, so the changes do not add up.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::string bytes = good;
        put32(bytes, at, value);
        return bytes;
    };
    // The directory's first sector, and where the allocation table says what follows it.
    const std::uint32_t directory =
        static_cast<unsigned char>(good[0x30]) | static_cast<unsigned char>(good[0x31]) << 8;
    // Only the low 16 bits of the sector number are read, which is enough for a fixture this
    // small.
    const std::uint32_t fatSector =
        static_cast<unsigned char>(good[0x4C]) | static_cast<unsigned char>(good[0x4D]) << 8;
    // Sector n starts at 512 + n * 512, the header taking the first 512 bytes. An allocation entry
    // has four bytes, so the loop is made by writing the directory sector's own number into its
    // own entry. Offset 72 of a directory entry names a sibling, which the root may not have. The
    // other patches put huge values into header fields; 31 at 0x1E is the block size as a power of
    // two, 2 GiB. That write has four bytes, so it also zeroes the small-block size at 0x20.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"cut inside its header", good.substr(0, 300)},
        {"a directory in a loop", patched(512 + fatSector * 512 + directory * 4, directory)},
        {"a root with a sibling", patched(512 + directory * 512 + 72, 1)},
        {"an allocation table larger than the file", patched(0x2C, 0x00FFFFFF)},
        {"a small-block table larger than the file", patched(0x40, 0x00FFFFFF)},
        {"more lists of allocation-table blocks than the file has", patched(0x48, 0x00FFFFFF)},
        {"a small-stream cutoff of 4 GiB", patched(0x38, 0xFFFFFFFF)},
        {"blocks of 2 GiB", patched(0x1E, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = readBytes(c.bytes);
        EXPECT_EQ(outcome.kind, Outcome::Error);
        EXPECT_EQ(outcome.reason, reasons::kDamaged);
    }
}

TEST(WordBinary, NeverThrowsAnythingButItsOwnErrorsOnAFixtureCutAnywhere)
{
    const std::string good = fixture("letter-ru.doc");
    // Starts with an empty file and goes on in steps of 97 bytes, which does not divide 512, so
    // the cuts fall at varying places within the sectors.
    for (std::size_t size = 0; size < good.size(); size += 97) {
        SCOPED_TRACE(size);
        const Outcome outcome = readBytes(good.substr(0, size));
        // A cut may leave the document readable or make it damaged; a report that it is no
        // document, or another reason, is a failure.
        if (outcome.kind == Outcome::Error)
            EXPECT_EQ(outcome.reason, reasons::kDamaged);
        else
            EXPECT_EQ(outcome.kind, Outcome::Read);
    }
}

// A type of the test's own, which neither the reader nor its library can throw, so meeting it
// proves that the input's failure came through unchanged.
struct DiskFailure : std::runtime_error
{
    DiskFailure() : std::runtime_error("EIO") {}
};

// Fails every read at offsets after the first few; counts the reads.
class FailingInput : public MemoryInput
{
public:
    FailingInput(std::string bytes, int reads) : MemoryInput(std::move(bytes)), m_reads(reads) {}
    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        // Counted before the check, so a read that fails is counted as well.
        ++m_made;
        // The allowance is compared and then lowered: with 2, the first two reads succeed and the
        // third throws; with 0, the first one throws.
        if (m_reads-- <= 0)
            throw DiskFailure();
        return MemoryInput::readAt(offset, buffer, size);
    }
    int made() const { return m_made; }

private:
    int m_reads;
    int m_made = 0;
};

TEST(WordBinary, LetsTheInputsOwnFailurePassThroughTheContainer)
{
    // However few reads the container library makes, a failure of any of them comes out.
    for (const char* name : {"letter-en.doc", "letter-ru.doc"}) {
        SCOPED_TRACE(name);
        // A first reading with no failure in practice, made to learn how many reads the document
        // takes.
        FailingInput whole(fixture(name), std::numeric_limits<int>::max());
        CollectingSink counted;
        documents::readCompoundFile(whole, counted);
        // Keeps the loop below from passing on too few reads to mean anything.
        ASSERT_GE(whole.made(), 2);
        // Lets 0, 1, 2 and so on reads succeed, up to one fewer than the total, so the failure
        // strikes each read in turn. This relies on the reader making the same reads each time.
        for (int reads = 0; reads < whole.made(); ++reads) {
            SCOPED_TRACE(reads);
            FailingInput input(fixture(name), reads);
            CollectingSink sink;
            // The failure must not turn into a DocumentError, which would tell the user that the
            // file is damaged when the disk failed.
            EXPECT_THROW(documents::readCompoundFile(input, sink), DiskFailure);
        }
    }
}

// Does not derive from std::exception, so a handler for that type would let it pass and could not
// swallow it.
struct Closed
{
};

// Throws from the text it is given, or from its progress call of that number.
class ClosingSink : public CollectingSink
{
public:
    // The number 0 stands for the text and 1 upwards for progress calls. The two cannot both
    // apply, as the first progress call is already number 1.
    explicit ClosingSink(int progressCall) : m_progressCall(progressCall) {}
    void text(std::string_view) override
    {
        if (m_progressCall == 0)
            throw Closed();
    }
    void progress(std::int64_t, std::int64_t) override
    {
        if (++m_calls == m_progressCall)
            throw Closed();
    }

private:
    int m_progressCall;
    int m_calls = 0;
};

TEST(WordBinary, StopsWhenTheSinkThrowsWhereverItIs)
{
    // Progress is told while libgsf reads too: a throw there comes out through libgsf.
    const std::string documents[] = {fixture("letter-ru.doc"),
                                     wordFile(body({unicode(std::u16string(200000, u'ж'))}))};
    for (const std::string& bytes : documents) {
        // A complete reading first tells how many progress calls there are to throw from.
        MemoryInput whole(bytes);
        CollectingSink counted;
        documents::readCompoundFile(whole, counted);
        ASSERT_GE(counted.progressCalls(), 3);
        // Runs up to and including the last progress call; 0 is the round that throws from the
        // text.
        for (int call = 0; call <= counted.progressCalls(); ++call) {
            SCOPED_TRACE(call);
            MemoryInput input(bytes);
            ClosingSink sink(call);
            EXPECT_THROW(documents::readCompoundFile(input, sink), Closed);
        }
    }
}

// Keeps every progress call and how much text came between them.
class PacingSink : public documents::TextSink
{
public:
    void text(std::string_view utf8) override
    {
        // Measured in UTF-8 bytes, as are the other sizes here.
        m_sinceProgress += utf8.size();
        m_text += utf8.size();
    }
    void progress(std::int64_t done, std::int64_t total) override
    {
        m_calls.push_back({done, total});
        // A stretch is measured when the progress call that ends it comes, and the counter then
        // starts again from zero.
        m_longestStretch = std::max(m_longestStretch, m_sinceProgress);
        m_sinceProgress = 0;
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> m_calls;
    std::size_t m_longestStretch = 0;
    std::size_t m_sinceProgress = 0;
    std::size_t m_text = 0;
};

TEST(WordBinary, TellsItsProgressAsItReadsAndAsItGivesOut)
{
    const struct
    {
        const char* what;
        WordLayout layout;
        // The size of the text in UTF-8: 300,000 letters at two bytes make 600,000, and 3,000
        // bytes listed 400 times make 1,200,000.
        std::size_t text;
    } cases[] = {
        {"a long piece", body({unicode(std::u16string(300000, u'ж'))}), 600000},
        {"one short piece listed again and again",
         [] {
             WordLayout layout = body({eightBit(std::string(3000, 'a'))});
             // The output is far larger than the file, so progress taken from the amount of text
             // alone would run past the total.
             layout.repeat = 400;
             return layout;
         }(),
         1200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = wordFile(c.layout);
        MemoryInput input(bytes);
        PacingSink sink;
        documents::readCompoundFile(input, sink);
        EXPECT_EQ(sink.m_text, c.text);
        ASSERT_FALSE(sink.m_calls.empty());
        // Asks for at least one call per 64 KiB of text: 9 for the first case and 18 for the
        // second, rounded down.
        EXPECT_GE(sink.m_calls.size(), c.text / (64 * 1024));
        // Allows up to 128 KiB between two calls, twice the step asked for above, so a call may
        // come somewhat late.
        EXPECT_LE(sink.m_longestStretch, 64u * 1024 + 64 * 1024);
        std::int64_t last = 0;
        // Progress is told in bytes of the file: the total stays the file's length, and the amount
        // done may stand still but not fall back.
        for (const auto& [done, total] : sink.m_calls) {
            EXPECT_EQ(total, static_cast<std::int64_t>(bytes.size()));
            EXPECT_GE(done, last);
            EXPECT_LE(done, total);
            last = done;
        }
        // The last call must say that the whole file is done, or whoever watches would be left
        // short of the end.
        EXPECT_EQ(sink.m_calls.back().first, static_cast<std::int64_t>(bytes.size()));
    }
}

} // namespace
