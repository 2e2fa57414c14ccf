/*
 * Runs the RTF reader over documents held in memory and compares the UTF-8 text, the character
 * count, the progress calls or the exception with what is expected. Many cases are rows of a table
 * whose bodies document() wraps in a header and font table, so an \f number in a row has its
 * meaning from there. From the input, readRtf pushes text and progress into a sink; subclasses of
 * both change the size of the reads or throw part way. The kPieces table serves two tests, one
 * cutting the reads at each byte and one joining the pieces in random order. Random orders come
 * from fixed seeds, so a failing run can be repeated.
 */
#include "documents/Rtf.h"

#include "documents/DocumentTestSupport.h"
#include "support/KernelReferences.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using documents::NotADocument;
using documents::readRtf;
using documents::test::CollectingSink;
using documents::test::countOf;
using documents::test::MemoryInput;

// Takes the base type by reference so that inputs with their own read(), such as TrickleInput and
// CutInput, go the same way. If readRtf throws, the exception passes through and the text
// collected so far is lost with the sink; tests that need that text keep a sink of their own.
std::string textOf(documents::Input& input)
{
    CollectingSink sink;
    readRtf(input, sink);
    return sink.collected();
}

// With stream true the input poses as one of unknown length. Exceptions of the reader pass
// through, which the test for bytes that begin no RTF group relies on.
std::string readText(const std::string& rtf, bool stream = false)
{
    MemoryInput input(rtf, stream);
    return textOf(input);
}

std::string fixture(const std::string& name)
{
    // The macro is made a std::string first because two string literals cannot be joined with +.
    return documents::test::fileBytes(std::string(QUORVIX_TEST_DATA) + "/rtf/" + name);
}

bool isValidUtf8(std::string_view text)
{
    // The length goes along with the pointer, so a NUL within the text does not end the check
    // early.
    return text::isValidUtf8Reference(reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size());
}

// The non-empty lines of a text, sorted: paragraphs compared whole, wherever they stand.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line break and also gives a last line that has none: "b\n\na" leaves "b"
    // and "a" here, and the empty line between them is passed over.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    // Sorting keeps duplicates, so a paragraph that was read twice still makes the comparison
    // fail.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A document whose fonts name the pages the cases need: 0 Cyrillic, 1 ANSI (the document's
// page, here 1251), 2 Symbol, 3 Japanese, 4 Central European, 5 Greek, 6 Chinese (GBK).
std::string document(const std::string& body)
{
    // \deff1 makes the ANSI font the default, so \'e0 before any \f is read by page 1251 and gives
    // "а". The last brace is added here: a body must pair its own braces unless the case is about
    // a group that ends too soon, as in "a}b", where the body's brace closes the document and b is
    // left out.
    return "{\\rtf1\\ansi\\ansicpg1251\\deff1{\\fonttbl{\\f0\\froman\\fcharset204 Times;}"
           "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fcharset2 Symbol;}{\\f3\\fcharset128 "
           "MS Mincho;}{\\f4\\fcharset238 Arial CE;}{\\f5\\fcharset161 Arial Greek;}"
           "{\\f6\\fcharset134 SimSun;}}" +
           body + "}";
}

struct TextCase
{
    const char* what;
    std::string body;
    // Compared whole and exactly, line breaks included, as UTF-8.
    std::string text;
    std::int64_t count; // characters counted, spaces included
};

void expectTexts(const std::vector<TextCase>& cases)
{
    // The checks are EXPECTs, so one wrong row does not hide those after it; what names the row in
    // the message.
    for (const TextCase& c : cases) {
        const std::string text = readText(document(c.body));
        EXPECT_EQ(text, c.text) << c.what;
        // Called with false, countOf counts spaces and tabs but not line breaks: "a\tb\tc" is 5
        // and "a\nb" is 2. That is why the count stands in the table beside the text.
        EXPECT_EQ(countOf(text, false), c.count) << c.what;
        EXPECT_TRUE(isValidUtf8(text)) << c.what;
    }
}

// \cell and \row each give one line break, so the row "A\cell B\cell\row C" ends its second cell
// with one and the table row with another: "A\nB\n\nC", of which 3 characters count.
TEST(RtfReader, GivesBreaksTabsAndSpecialCharactersAsTheTextHasThem)
{
    expectTexts({
        {"plain text", "Hello world", "Hello world", 11},
        {"paragraph, line, section, page, column", "a\\par b\\line c\\sect d\\page e\\column f",
         "a\nb\nc\nd\ne\nf", 6},
        {"table cells and rows", "\\trowd\\cellx100\\cellx200 A\\cell B\\cell\\row C", "A\nB\n\nC",
         3},
        {"a backslash before a line break of the file is a paragraph", "a\\\nb", "a\nb", 2},
        {"line breaks of the file are not text", "ab\r\ncd\ne", "abcde", 5},
        {"tab by word and by byte", "a\\tab b\tc", "a\tb\tc", 5},
        {"non-breaking space and hyphen", "10\\~km a\\_b", "10\u00A0km a\u2011b", 9},
        {"a soft hyphen is a character, as in a text file", "counter\\-revolution",
         "counter\u00ADrevolution", 18},
        {"escaped braces and backslash", "a\\{b\\}c\\\\d", "a{b}c\\d", 7},
        {"dashes, quotes, bullet, spaces",
         "\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\emspace\\enspace\\qmspac"
         "e",
         "\u2014\u2013\u2018\u2019\u201C\u201D\u2022\u2003\u2002\u2005", 10},
        {"a parameter's minus without digits is text", "\\b-x", "-x", 2},
        {"a control word longer than any known is ignored",
         "\\abcdefghijabcdefghijabcdefghijabcdefghij x", "x", 1},
        {"text after the document's last brace is not read", "a}b", "a", 1},
    });
}

TEST(RtfReader, DecodesEscapedBytesThroughTheFontsCodePage)
{
    expectTexts({
        {"Windows-1251 by \\fcharset204", "\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2", "Привет", 6},
        {"\\fcharset0 takes \\ansicpg's page", "\\f1 \\'e0\\'e1", "аб", 2},
        {"the default font before any \\f", "\\'e0", "а", 1},
        {"Windows-1250 by \\fcharset238", "\\f4 \\'b3\\'f3d\\'9f", "łódź", 4},
        {"Windows-1253 by \\fcharset161", "\\f5 \\'e1\\'e2", "αβ", 2},
        {"a symbol font's bytes stay one character each", "\\f2 \\'b7a", "\uF0B7a", 2},
        {"Shift-JIS takes two escapes for a character", "\\f3 \\'93\\'8c\\'8b\\'9e", "東京", 2},
        {"a Shift-JIS trail byte written as a plain letter", "\\f3 \\'83A", "ア", 1},
        {"GBK takes two escapes for a character", "\\f6 \\'d6\\'d0\\'ce\\'c4", "中文", 2},
        {"8-bit bytes written as they are", "\\f0 \xCF\xF0\xE8", "При", 3},
        {"the font's page ends with its group", "{\\f3 \\'82\\'a0}\\'e0", "あа", 2},
        {"\\plain goes back to the default font", "\\f4 \\'b3\\plain\\'e0", "łа", 2},
        {"a lead byte cut off by the group's end", "{\\f3 \\'93}x", "\uFFFDx", 2},
        {"a lead byte before a byte that cannot end it", "\\f3 \\'93\\'21", "\uFFFD!", 2},
        {"a byte of no character in the page", "\\f3 \\'a0x", "\uFFFDx", 2},
        {"a broken escape is one unreadable character", "a\\'zzb", "a\uFFFDzzb", 5},
        {"an escape with one hex digit", "a\\'4g", "a\uFFFDg", 3},
        {"a soft hyphen by its byte or its code", "a\\'adb\\u173?c", "a\u00ADb\u00ADc", 5},
    });
}

TEST(RtfReader, TakesTheDocumentsPageFromItsHeaderAndFontTable)
{
    // These rows are whole files, since the header that document() would add is the very thing
    // that varies. In the first, \deff0 comes before the font it names, so its page can be settled
    // only once the font table has been read: 0xCF is then "П", where Windows-1252 would give "Ï".
    // In the last, one UTF-8 character is spread over two or three escapes, which have to be
    // decoded together.
    const struct
    {
        const char* what;
        std::string rtf;
        std::string text;
    } cases[] = {
        {"\\deff names a font described only later",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset204 T;}}\\'cf}", "П"},
        {"\\cpg overrides the charset",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset0\\cpg1253 G;}}\\f0\\'e1}", "α"},
        {"a font table without a group for each font",
         "{\\rtf1\\ansi{\\fonttbl\\f0\\fcharset204 T;\\f1\\fcharset238 C;}\\f1\\'b3}", "ł"},
        {"a font the table does not name", "{\\rtf1\\ansi\\ansicpg1251\\f9\\'e0}", "а"},
        {"\\mac", "{\\rtf1\\mac \\'8a}", "ä"},
        {"\\ansi alone is Windows-1252", "{\\rtf1\\ansi \\'e9\\'80}", "é€"},
        {"a page iconv is not asked for is Windows-1252", "{\\rtf1\\ansi\\ansicpg12345 \\'e9}",
         "é"},
        {"UTF-8 as the document's page", "{\\rtf1\\ansi\\ansicpg65001 \\'c3\\'a9\\'e2\\'82\\'ac}",
         "é€"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readText(c.rtf), c.text) << c.what;
}

TEST(RtfReader, UnicodeEscapeSkipsItsFallbackCharacters)
{
    expectTexts({
        {"one fallback character by default", "\\u1055?\\u1088?", "Пр", 2},
        {"\\uc0 has none", "\\uc0\\u1055\\u1088 x", "Прx", 3},
        {"\\uc2 skips two escaped bytes", "\\uc2\\u26481\\'93\\'8cx", "東x", 2},
        {"an escaped byte is one fallback character", "\\u1055\\'cfx", "Пx", 2},
        {"a control word is one fallback character", "\\uc2\\u1055\\'cf\\tab x", "Пx", 2},
        {"\\uc holds within its group", "{\\uc2\\u1055??}\\u1088?x", "Прx", 3},
        {"the fallback ends with the group", "{\\uc3\\u1055 a}b", "Пb", 2},
        {"negative values are 65536 less", "\\u-3913?", "\uF0B7", 1},
        {"a surrogate pair by two escapes", "\\u-10179?\\u-8704?", "😀", 1},
        {"a pair split by \\uc changes", "\\uc0 \\u55357\\uc1 \\u56832?", "😀", 1},
        {"a high surrogate alone", "\\uc0\\u55357 x", "\uFFFDx", 2},
        {"a low surrogate alone", "\\uc0\\u56832 x", "\uFFFDx", 2},
        {"a code point beyond Unicode", "\\uc0\\u99999999 x", "\uFFFDx", 2},
        {"\\ud is read, \\upr's 8-bit copy is not",
         "{\\upr{\\'cf\\'f0}{\\*\\ud{\\u1055?\\u1088?}}}", "Пр", 2},
    });
}

// A header, footer or footnote is set off by a line break on either side, and its own \par adds
// another. So "{\header Head\par}" gives "\nHead\n\n", and the four words of four letters with the
// full stop make 17. "\bin5 " takes the next five bytes as they are, here }, {, \, ' and z, so
// those braces must not change the depth of the groups.
TEST(RtfReader, CountsBodyNotesAndResultsButNotCodesHiddenOrDeletedText)
{
    expectTexts({
        {"field result, not its code",
         "{\\field{\\*\\fldinst HYPERLINK \"http://example.org\"}{\\fldrslt link}}", "link", 4},
        {"an unstarred field code", "{\\field{\\fldinst PAGE}{\\fldrslt 7}}", "7", 1},
        {"hidden text", "a{\\v hidden}b\\v c\\v0 d", "abd", 3},
        {"\\plain ends hidden text", "\\v x\\plain y", "y", 1},
        {"deleted revision", "keep{\\deleted gone}this", "keepthis", 8},
        {"comment and its author", "a{\\*\\atnid me}\\chatn{\\*\\annotation{\\*\\atnref 0}note}b",
         "ab", 2},
        {"header, footer and footnote text",
         "{\\header Head\\par}{\\footer Foot\\par}Body{\\*\\footnote Note}.",
         "\nHead\n\n\nFoot\n\nBody\nNote\n.", 17},
        {"numbering labels", "{\\pntext 1.\\tab}{\\listtext \\'b7\\tab}Item", "Item", 4},
        {"document tables and metadata",
         "{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title "
         "T}{\\author A}}x",
         "x", 1},
        {"a picture's data", "{\\pict\\pngblip 89504e470d0a}x", "x", 1},
        {"an object's data, but its result",
         "{\\object\\objemb{\\*\\objclass Word}{\\*\\objdata 0102}{\\result shown}}", "shown", 5},
        {"shape text, not its properties or its drawn copy",
         "{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt Box}}{\\shprslt{\\*\\do"
         "\\dobxcolumn{\\dptxbx Box}}}}",
         "Box", 3},
        {"nested unknown optional destinations",
         "a{\\*\\unknown x{\\inner y}{\\*\\deeper{\\*\\deepest z}}w}b", "ab", 2},
        {"an unknown group without \\* counts", "a{\\unknownword x}b", "axb", 3},
        {"\\bin skips its bytes, braces and all", "a\\bin5 }{\\'zb", "ab", 2},
        {"\\bin in a fallback skips its bytes too", "\\u1055\\bin2 }{b", "Пb", 2},
    });
}

// \* says only "skip this destination if you do not know it": before a formatting word the
// reader knows, the group is text like any other. Each text but the last is what LibreOffice
// gives (it refuses a word that long).
TEST(RtfReader, StarBeforeAFormattingWordKeepsTheGroupsText)
{
    // The word in the last row begins with cs, so the row fails if a long word is cut down to its
    // first letters before it is looked up.
    expectTexts({
        {"a character style written as optional", "Before {\\*\\cs7 styled text} after.",
         "Before styled text after.", 25},
        {"a whole body in one such group",
         "{\\*\\cs15\\b\\i\\fs24 Forty-three characters of text, in one style.}",
         "Forty-three characters of text, in one style.", 45},
        {"starred character formatting", "{\\*\\b bold} {\\*\\fs24 big}", "bold big", 8},
        {"starred section and table styles", "{\\*\\ds2 a}{\\*\\ts11 b}", "ab", 2},
        {"an unknown word after the star still skips", "a{\\*\\unknownxyz hidden}b", "ab", 2},
        {"a known skipped destination after the star still skips", "a{\\*\\bkmkstart m}b", "ab", 2},
        {"the star is for the next word only", "{\\*\\cs7 a{\\*\\zzz b}c}", "ac", 2},
        {"a style sheet's starred styles stay out",
         "{\\stylesheet{\\*\\cs10\\additive Default Paragraph Font;}}x", "x", 1},
        {"a starred word too long to be a known one still skips",
         "a{\\*\\cs" + std::string(40, 'x') + " b}c", "ac", 2},
    });
}

// A document whose end is missing (a download broken off) is damaged, wherever it ends, even
// when only the last brace is missing: LibreOffice refuses such a file too.
TEST(RtfReader, ADocumentCutShortIsDamaged)
{
    // Each row lacks at least the brace that would close the outermost group. In the \bin row
    // there is a brace, but the word claims far more bytes than follow, so the brace counts as
    // data.
    const struct
    {
        const char* what;
        std::string rtf;
    } cases[] = {
        {"groups left open", "{\\rtf1 abc{\\b def"},
        {"inside a control word", "{\\rtf1 abc\\pa"},
        {"inside an escape", "{\\rtf1\\ansicpg1251 abc\\'c"},
        {"inside a fallback", "{\\rtf1 abc\\u1055"},
        {"inside a double-byte character", "{\\rtf1{\\fonttbl{\\f0\\fcharset128 M;}}\\f0 a\\'93"},
        {"after the header", "{\\rtf1"},
        {"inside a skipped destination", "{\\rtf1 a{\\*\\unknown b"},
        {"inside \\bin's bytes", "{\\rtf1 a\\bin999999999 xyz}"},
        {"the outermost group's brace alone", "{\\rtf1 whole text\\par"},
        {"deep inside groups beyond the depth kept", "{\\rtf1 a" + std::string(300000, '{') + "b"},
    };
    for (const auto& c : cases) {
        MemoryInput input(c.rtf);
        CollectingSink sink;
        // A plain try in place of EXPECT_THROW, because both outcomes are looked into: the reason
        // when it throws, the text when it does not.
        try {
            readRtf(input, sink);
            // Reached only if readRtf returned, which for these rows is the failure.
            ADD_FAILURE() << c.what << ": read as whole, giving \"" << sink.collected() << '"';
        } catch (const documents::DocumentError& e) {
            EXPECT_EQ(e.reason(), documents::reasons::kDamaged) << c.what;
        }
    }
}

// What readRtf made of the first size bytes of rtf: the text, or the reason it gave.
std::string outcomeOf(const std::string& rtf, std::size_t size)
{
    // substr stops at the end of the string, so passing the full size reads the whole document.
    MemoryInput input(rtf.substr(0, size));
    CollectingSink sink;
    try {
        readRtf(input, sink);
        // The prefix keeps text apart from the two failures, so an empty text is still seen as a
        // success.
        return "text: " + sink.collected();
    } catch (const documents::DocumentError& e) {
        return "error: " + e.reason();
    } catch (const NotADocument&) {
        return "not RTF";
    }
}

TEST(RtfReader, EveryCutOfADocumentBeforeItsLastBraceIsDamaged)
{
    const std::string damaged = std::string("error: ") + documents::reasons::kDamaged;
    // Each cut is read from the beginning, so the time taken grows with the square of a document's
    // length; a long fixture would make this test slow.
    for (const std::string& rtf :
         {fixture("letter.rtf"), fixture("body.rtf"),
          document("\\f0 \\'cf\\'f0{\\*\\cs7 \\u1055?}\\bin2 }{{\\f3 \\'93\\'8c}\\par")}) {
        // One past the last closing brace. Line breaks after it in a fixture are left out, because
        // a cut among them leaves a whole document.
        const std::size_t end = rtf.rfind('}') + 1;
        const std::string whole = outcomeOf(rtf, rtf.size());
        // rfind with position 0 tries only the beginning, so this asks whether the string starts
        // with "text: ". If the full document cannot be read, comparing its cuts would say
        // nothing, hence ASSERT.
        ASSERT_EQ(whole.rfind("text: ", 0), 0u) << whole;
        // Too few bytes to begin "{\rtf", which the sniffer asks for before it calls the reader.
        for (std::size_t size = 0; size < 5; ++size)
            EXPECT_EQ(outcomeOf(rtf, size), "not RTF") << "cut at " << size;
        // Five bytes are "{\rtf", the shortest beginning that is taken for RTF; from there on the
        // file is damaged, no longer a file of another kind.
        for (std::size_t size = 5; size < end; ++size)
            EXPECT_EQ(outcomeOf(rtf, size), damaged) << "cut at " << size << " of " << rtf.size();
        // Bytes after the last brace are not the document's.
        const std::string trailing("\r\n\0 trailing", 12);
        // The trailing bytes hold a NUL after the line break, so they are built with their length,
        // 12; from the bare literal the string would end after two.
        EXPECT_EQ(outcomeOf(rtf + trailing, rtf.size() + trailing.size()), whole);
    }
}

TEST(RtfReader, RefusesBytesThatDoNotBeginAnRtfGroup)
{
    // A space before the first brace is enough to be refused, and a lone "{" counts as not RTF,
    // not as a damaged document.
    for (const std::string bytes : {"", "hello", "{", "{x", "{\\foo1 text}", " {\\rtf1 x}"})
        EXPECT_THROW(readText(bytes), NotADocument) << bytes;
}

TEST(RtfReader, SkipsGroupsNestedBeyondItsDepthAndReadsOnAfterThem)
{
    // Closes as many groups as it opens, so what comes after it stands at the depth where it
    // began.
    const auto nested = [](std::size_t depth, const std::string& inside) {
        return std::string(depth, '{') + inside + std::string(depth, '}');
    };
    // 500 levels are still read, while the 1100 of a row in kPieces and the 200000 below are
    // skipped. A change of the reader's limit has to stay between those, or these cases change
    // with it.
    EXPECT_EQ(readText("{\\rtf1 a" + nested(500, "b") + "c}"), "abc");
    // The \v inside the skipped groups must have no effect: if it did, the c after them would be
    // hidden.
    EXPECT_EQ(readText("{\\rtf1 a" + nested(200000, "deep\\v x") + "c}"), "ac");
    // Nothing in the skipped groups changes what follows them.
    EXPECT_EQ(readText("{\\rtf1\\ansicpg1251 " + nested(200000, "\\ansicpg1253\\deff0 ") +
                       "\\plain\\'e1}"),
              "б");
}

TEST(RtfReader, ReadsAStreamAsItReadsAFile)
{
    for (const char* name : {"letter.rtf", "body.rtf"}) {
        const std::string bytes = fixture(name);
        MemoryInput file(bytes), stream(bytes, true);
        CollectingSink fromFile, fromStream;
        readRtf(file, fromFile);
        readRtf(stream, fromStream);
        EXPECT_EQ(fromStream.collected(), fromFile.collected()) << name;
        // The last progress call reports the full size of the input, not the place of the last
        // brace.
        EXPECT_EQ(fromFile.lastDone(), static_cast<std::int64_t>(bytes.size())) << name;
        EXPECT_EQ(fromFile.lastTotal(), static_cast<std::int64_t>(bytes.size())) << name;
        EXPECT_EQ(fromStream.lastDone(), static_cast<std::int64_t>(bytes.size())) << name;
        // A stream's length is not known ahead, so its total is given as 0, while the bytes done
        // still come to the full size.
        EXPECT_EQ(fromStream.lastTotal(), 0) << name;
    }
}

// A stream that hands out a byte or two at a time, as a slow pipe does.
class TrickleInput : public MemoryInput
{
public:
    using MemoryInput::MemoryInput;
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // Goes 1, 2, 1, 2: from 0 it becomes 0 % 2 + 1 = 1, then 1 % 2 + 1 = 2, then 2 % 2 + 1 =
        // 1. It does not return to 0, so a read is not turned into a request for nothing.
        m_step = m_step % 2 + 1;
        return MemoryInput::read(buffer, std::min(size, m_step));
    }

private:
    std::size_t m_step = 0;
};

TEST(RtfReader, ReadsTheSameWhateverTheSizeOfEachRead)
{
    // Escaped bytes as Word writes them, in runs cut anywhere by the reads.
    const std::string escaped =
        document("\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0\\'ad\\'e0\\'00!\\par "
                 "\\f3 \\'93\\'8c\\'8b\\'9e\\'83A\\'a0\\'zz\\par");
    // Settles the right text before the reads are made small. After "мир" come a soft hyphen from
    // \'ad, "а" from \'e0, and nothing from \'00. In the Shift-JIS line \'a0 stands for no
    // character and \'zz is a broken escape, so each gives one U+FFFD, and the letters zz stay as
    // text.
    ASSERT_EQ(readText(escaped), "Привет, мир\u00ADа!\n東京ア\uFFFD\uFFFDzz\n");
    for (const std::string& bytes : {fixture("letter.rtf"), fixture("body.rtf"), escaped}) {
        TrickleInput trickle(bytes, true);
        EXPECT_EQ(textOf(trickle), readText(bytes)) << bytes;
    }
}

// A stream whose first read ends at a chosen byte: whatever lies across that byte is read
// partly from one block and partly from the next.
class CutInput : public MemoryInput
{
public:
    // The input is made a stream. cut has to be at least 1, since 0 would make the first read ask
    // for no bytes.
    CutInput(std::string bytes, std::size_t cut) : MemoryInput(std::move(bytes), true), m_cut(cut)
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        // Only the first read is shortened. If the reader asks for less than m_cut, that read ends
        // sooner and the cut is not carried over to the next one.
        const std::size_t n = MemoryInput::read(buffer, m_first ? std::min(size, m_cut) : size);
        m_first = false;
        return n;
    }

private:
    std::size_t m_cut;
    bool m_first = true;
};

// What the quick path reads, and the cases where it must hand over to the long way, each in a
// group of its own so that none changes how the next is read.
const struct
{
    const char* what;
    // Its braces must pair up, escaped ones apart, as the tests put it in a group and read on
    // after it. The row ending in an escaped backslash thus has a real brace next: "\\}" must be a
    // backslash and a closing group. A body holding a NUL needs its length given, as the row of
    // control bytes does with 7. Where a \x escape comes before a letter from a to f the literal
    // is split, because \x would take that letter as another digit.
    std::string body;
    std::string text;
} kPieces[] = {
    {"a run of escapes in a one-byte page", "\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2!", "Привет!"},
    {"words and escapes in turn", "\\f0 \\'e4\\'e0 da \\'ed\\'e5t", "да da неt"},
    {"a run of escapes in Shift-JIS", "\\f3 \\'93\\'8c\\'8b\\'9e\\'83A", "東京ア"},
    {"a run of escapes in GBK", "\\f6 \\'d6\\'d0\\'ce\\'c4x", "中文x"},
    {"a lead byte an escape cannot end", "\\f3 \\'93\\'21\\'a0x", "\uFFFD!\uFFFDx"},
    {"a broken escape in a run", "\\f0 \\'cf\\'zz\\'f0", "П\uFFFDzzр"},
    {"8-bit bytes of a symbol font",
     "\\f2 \xB7\xB7"
     "a",
     "\uF0B7\uF0B7a"},
    {"a text run ending in an escaped backslash", "text\\\\", "text\\"},
    {"escaped braces and backslash between words", "a\\{b\\}c\\\\d", "a{b}c\\d"},
    {"control symbols", "a\\~b\\-c\\_d\\\nf\\\tg", "a\u00A0b\u00ADc\u2011d\nf\tg"},
    {"breaks and characters by word", "ab\\par cd\\line\\emdash\\tab e", "ab\ncd\n\u2014\te"},
    {"formatting words with and without parameters", "\\b\\i0\\fs-24 x\\ql y", "xy"},
    {"a word too long to be known", "\\abcdefghijabcdefghijabcdefghijabcdefghij x", "x"},
    {"a word with too many digits", "\\fs12345678901234 x", "x"},
    {"\\u with its fallback", "\\u1055?\\u-3913?x\\u233\\'e9y", "П\uF0B7xéy"},
    {"\\u with a longer fallback", "\\uc2\\u26481\\'93\\'8cx\\u1088 ab", "東xр"},
    {"\\u with a fallback of line breaks and braces", "\\u1055\r\n?a{\\u1088}b", "Пaрb"},
    {"a surrogate pair", "\\u-10179?\\u-8704?x", "😀x"},
    {"\\u of nothing", "\\uc0\\u0 x", "x"},
    {"hidden text and a group that ends it", "a{\\v b}c\\v d\\v0 e", "ace"},
    {"a group closing back into hidden text", "\\v a{b}c\\v0 d", "d"},
    {"groups nested beyond the depth kept", std::string(1100, '{') + "x" + std::string(1100, '}'),
     ""},
    {"a run of escapes longer than the text's spare room",
     [] {
         // Sets the symbol font once, then 300 escapes of four bytes follow with nothing between
         // them.
         std::string run = "\\f2 ";
         for (int i = 0; i < 300; ++i)
             run += "\\'b7";
         return run;
     }(),
     [] {
         // U+F0B7 takes three bytes in UTF-8, so the expected text is 900 bytes long.
         std::string text;
         for (int i = 0; i < 300; ++i)
             text += "\uF0B7";
         return text;
     }()},
    // Three bytes of text for each byte read: the text fills up within a block, anywhere in
    // the pieces that follow.
    {"a long run of 8-bit bytes of a symbol font", "\\f2 " + std::string(2000, '\xB7'),
     [] {
         // 2000 bytes of input become 6000 bytes of text, so room measured by the bytes read would
         // be too small.
         std::string text;
         for (int i = 0; i < 2000; ++i)
             text += "\uF0B7";
         return text;
     }()},
    {"a skipped destination", "a{\\*\\unknown \\'cf b}c{\\fldinst x}d", "acd"},
    {"line breaks of the file", "a\r\nb\nc\rd", "abcd"},
    {"control bytes of the file",
     std::string("a\x01"
                 "b\0c\td",
                 7),
     "abc\td"},
    {"a run of ASCII longer than a short copy",
     std::string(100, 'w') + "\\'e0" + std::string(40, 'z'),
     std::string(100, 'w') + "а" + std::string(40, 'z')},
};

std::string piecesDocument(const std::vector<std::size_t>& order)
{
    std::string body;
    for (const std::size_t i : order)
        body += "{" + kPieces[i].body + "}";
    return document(body);
}

TEST(RtfReader, ReadsEveryPieceAsItsTextWhereverAReadEnds)
{
    for (const auto& piece : kPieces) {
        // The letters on either side show what the piece does to its surroundings: y would be
        // missing if hidden text or a skipped group went on past the closing brace.
        const std::string rtf = document("x{" + piece.body + "}y");
        const std::string expected = "x" + piece.text + "y";
        // Read in one go first. If this is already wrong the test ends here and does not report
        // the same fault for hundreds of cuts.
        ASSERT_EQ(readText(rtf), expected) << piece.what;
        // Goes from a first block of one byte to one that lacks only the last brace.
        for (std::size_t cut = 1; cut < rtf.size(); ++cut) {
            CutInput input(rtf, cut);
            EXPECT_EQ(textOf(input), expected) << piece.what << ", read cut at " << cut;
        }
    }
}

TEST(RtfReader, ReadsALongDocumentOfAllPiecesAsTheTextTheyMake)
{
    // Long enough for many blocks and many stretches of text, the pieces in a random order so
    // that each falls across a block's or a stretch's end somewhere.
    std::mt19937 random(7);
    std::vector<std::size_t> order;
    std::string expected;
    // Measured in bytes of text, not of RTF. A piece with no text, such as the one nested too
    // deep, adds to the document without bringing the end nearer.
    while (expected.size() < 300 * 1024) {
        const std::size_t i = random() % std::size(kPieces);
        order.push_back(i);
        // Grows in step with order, so the expected text is known without a second reader to work
        // it out.
        expected += kPieces[i].text;
    }
    const std::string rtf = piecesDocument(order);
    EXPECT_EQ(readText(rtf), expected);
    // The same document one or two bytes at a time, so a block's end falls within nearly
    // everything it holds.
    TrickleInput trickle(rtf, true);
    EXPECT_EQ(textOf(trickle), expected);
}

TEST(RtfReader, ReadsLibreOfficesLetterWithItsHeaderFooterFootnoteTableAndLink)
{
    const std::string text = readText(fixture("letter.rtf"));
    const std::string known = fixture("letter.txt");
    // Compared by sorted lines because notes, headers and footers come where the RTF has them,
    // which need not be where the text file puts them.
    EXPECT_EQ(sortedLines(text), sortedLines(known));
    EXPECT_EQ(countOf(text, false), countOf(known, false));
    EXPECT_EQ(countOf(text, true), countOf(known, true));
    // Both words belong to field codes. The comparison above would fail as well if they got
    // through, but these two lines name the cause.
    EXPECT_EQ(text.find("HYPERLINK"), std::string::npos);
    EXPECT_EQ(text.find("PAGE"), std::string::npos);
}

TEST(RtfReader, CountsAsLibreOfficesPlainTextExportDoes)
{
    const std::string text = readText(fixture("body.rtf"));
    const std::string known = fixture("body.txt");
    std::string exported = fixture("body.libreoffice.txt");
    ASSERT_EQ(exported.rfind("\xEF\xBB\xBF", 0), 0u) << "the export begins with a byte order mark";
    // The mark is three bytes in UTF-8 and is no part of the text; left in, it would make the
    // comparison below fail.
    exported.erase(0, 3);
    EXPECT_EQ(exported, known) << "LibreOffice exports the text the document was made from";

    // The soft hyphen among them counts, as in a text file.
    ASSERT_NE(known.find("\u00AD"), std::string::npos);
    // The order of the lines matters here, unlike in the letter.
    EXPECT_EQ(text, known);
    EXPECT_EQ(countOf(text, false), countOf(exported, false));
    EXPECT_EQ(countOf(text, true), countOf(exported, true));
}

// Records how much was read and given out between two progress calls, and can stop the reader
// by throwing at a chosen call.
class PacedSink : public documents::TextSink
{
public:
    // An empty type unrelated to the reader's own errors. Expecting exactly this type shows that
    // what a sink throws comes out of readRtf unchanged.
    struct Stop
    {
    };

    // The number of the call to throw at, counted from 1. The counters go up from 0 and so do not
    // meet -1, which leaves the stop off.
    int stopAtProgress = -1;
    int stopAtText = -1;
    int progressCalls = 0;
    int textCalls = 0;
    std::int64_t lastDone = 0;
    std::int64_t largestReadStep = 0;
    // Bytes given since the last progress call; progress() sets it back to 0.
    std::size_t textSinceProgress = 0;
    std::size_t largestTextStep = 0;
    std::string given;

    void text(std::string_view utf8) override
    {
        // The call is counted before it throws, but its text is not kept: stopping at call 2
        // leaves textCalls at 2 and given with the text of the first.
        if (++textCalls == stopAtText)
            throw Stop{};
        given.append(utf8);
        textSinceProgress += utf8.size();
        // Updated at each text call, so text that comes after the last progress call is measured
        // too.
        largestTextStep = std::max(largestTextStep, textSinceProgress);
    }
    void progress(std::int64_t done, std::int64_t) override
    {
        if (++progressCalls == stopAtProgress)
            throw Stop{};
        // Sees only steps that end in a progress call. Bytes read after the last one would go
        // unnoticed, which is why the test also compares lastDone with the full size.
        largestReadStep = std::max(largestReadStep, done - lastDone);
        lastDone = done;
        textSinceProgress = 0;
    }
};

TEST(RtfReader, TellsItsProgressAtLeastEvery64KiBReadOrGivenOut)
{
    const std::size_t kStep = 64 * 1024;
    // Plain letters, and 8-bit bytes of a symbol font that give three bytes of text each.
    const std::string letters = document(std::string(1 << 20, 'a'));
    // 1 MiB of these bytes makes 3 MiB of text. Progress told only by bytes read would let 192 KiB
    // of text through in a 64 KiB step, so this document is the one that tests the limit on text.
    const std::string symbols = document("\\f2 " + std::string(1 << 20, '\xB7'));
    for (const std::string& rtf : {letters, symbols}) {
        MemoryInput input(rtf);
        PacedSink sink;
        readRtf(input, sink);
        EXPECT_EQ(sink.lastDone, static_cast<std::int64_t>(rtf.size()));
        EXPECT_LE(sink.largestReadStep, static_cast<std::int64_t>(kStep));
        EXPECT_LE(sink.largestTextStep, kStep);
        // The letters give exactly 1 MiB and the symbols three times that, so the bound fits both.
        EXPECT_GE(sink.given.size(), std::size_t{1} << 20);
        EXPECT_GT(sink.textCalls, 1) << "text comes in stretches, not at once at the end";
    }
}

TEST(RtfReader, StopsWhenTheSinkThrows)
{
    const std::string rtf = document(std::string(1 << 20, 'a'));
    {
        MemoryInput input(rtf);
        PacedSink sink;
        sink.stopAtProgress = 3;
        EXPECT_THROW(readRtf(input, sink), PacedSink::Stop);
        // A further call, for instance a last report while the reader winds up, would raise the
        // count to 4.
        EXPECT_EQ(sink.progressCalls, 3) << "nothing more after the sink threw";
        EXPECT_LT(sink.given.size(), std::size_t{1} << 20);
    }
    {
        // Stops the other way as well: a stream in place of a file, and a throw from text() in
        // place of progress().
        MemoryInput input(rtf, true);
        PacedSink sink;
        sink.stopAtText = 2;
        EXPECT_THROW(readRtf(input, sink), PacedSink::Stop);
        EXPECT_EQ(sink.textCalls, 2) << "nothing more after the sink threw";
    }
}

TEST(RtfReader, GivesValidUtf8WhateverTheBytes)
{
    // Pieces that exercise every path, shuffled into documents of any shape.
    const std::vector<std::string> pieces = {
        "{",       "}",    "\\'",  "\\'9",     "\\'c3",     "\\'a9",        "\\'83",
        "\\'ff",   "\\u",  "\\u-", "\\u55357", "\\u-9000",  "\\u56000",     "\\uc0",
        "\\uc2",   "\\f2", "\\f3", "\\f6",     "\\f0",      "\\ansicpg932", "\\ansicpg65001",
        "\\bin3 ", "\\*",  "\\v",  "\\v0",     "\\fldinst", "\\upr",        "\\ud",
        "x",       " ",    "\xC3", "\xA9",     "\xE6",      "\x80",         "\xFF",
        "\\",      "\\~",  "\\-",  "\\par",    "\\tab",     "\r\n"};
    std::mt19937 random(20240521);
    // Both ends of the range are included, hence the size less one.
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 500; ++round) {
        std::string body;
        for (int i = 0; i < 60; ++i)
            body += pieces[pick(random)];
        // Its braces need not pair up: a document cut short is damaged, and what it gave out
        // before the end is valid all the same.
        const std::string rtf = document(body);
        // document() supplies a proper beginning, so whatever the pieces are, the input starts as
        // RTF. NotADocument is therefore not caught, and would fail the test.
        MemoryInput input(rtf);
        CollectingSink sink;
        try {
            readRtf(input, sink);
        } catch (const documents::DocumentError& e) {
            // Damage is the only error accepted; a different reason fails and prints the document.
            EXPECT_EQ(e.reason(), documents::reasons::kDamaged) << rtf;
        }
        // The sink is declared outside the try so that its text is checked whether the reader
        // finished or threw. A character half written when the document broke off would show up
        // here.
        EXPECT_TRUE(isValidUtf8(sink.collected())) << rtf;
    }
}

} // namespace
