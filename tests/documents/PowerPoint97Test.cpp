// The PowerPoint 97-2003 reader, through the compound file reader that tells a presentation by
// its stream.
#include "documents/CompoundTestSupport.h"
#include "documents/DocumentTestSupport.h"
#include "documents/PowerPointBuilder.h"
#include "documents/WordBinary.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace documents::test;
namespace reasons = documents::reasons;

// The macro holds the test data folder without a trailing slash. Wrapping it in std::string makes
// the + join strings, since two literals cannot be added.
std::string fixture(const std::string& name)
{
    return fileBytes(std::string(QUORVIX_TEST_DATA) + "/" + name);
}

TEST(PowerPoint97, GivesTheSlidesAndNotesOfLibreOfficesPresentationButNotItsMasters)
{
    const CompoundOutcome outcome = readCompoundBytes(fixture("ole/slides.ppt"));
    const std::string expected = fixture("office/slides.txt");
    ASSERT_TRUE(outcome.read) << outcome.reason;
    // Only lines with something on them are compared, so differing blank lines between slides do
    // not fail the test. The counts below are checked under both flag values against the same
    // count of the expected text, so no number is fixed here.
    EXPECT_EQ(nonEmptyLines(outcome.text), nonEmptyLines(expected));
    for (const bool skip : {false, true})
        EXPECT_EQ(countOf(outcome.text, skip), countOf(expected, skip));
}

// kind is written as one byte into the shape's placeholder record. Any value from 0 up marks a
// placeholder; a plain PptShape keeps -1 and gets no such record.
PptShape placeholder(std::u16string text, int kind)
{
    PptShape shape{std::move(text)};
    shape.placeholder = kind;
    return shape;
}

// index counts from 0 within the listTexts of the shape's own slide. The shape's text stays empty
// because pptShape writes the index in its place.
PptShape reference(int index)
{
    PptShape shape;
    shape.outlineRef = index;
    return shape;
}

// expected is compared whole, so it includes the line feed that ends the last text.
struct TextCase
{
    const char* what;
    PptLayout layout;
    std::string expected;
};

// The order matters: the test that cuts the stream takes the case at index 3, the one with speaker
// notes. A case inserted before it would change what that test covers.
std::vector<TextCase> textCases()
{
    std::vector<TextCase> cases;
    PptLayout two;
    two.master = {placeholder(u"Click to edit the title", 1), placeholder(u"*", 8)};
    two.slides = {{{{u"Первый"}, {u"line\vbreak\rnext para"}}, {}, {}},
                  {{{u"Second, 8-bit caf\u00E9", false}}, {}, {}}};
    cases.push_back({"slides in order, breaks as line feeds, the master left out", two,
                     "Первый\nline\nbreak\nnext para\nSecond, 8-bit caf\u00E9\n"});

    PptLayout listed;
    listed.slides = {
        {{placeholder(u"", 0x0D), reference(1), {u"box"}}, {u"Title", u"Body text"}, {}}};
    // This turns the placeholder with empty text into a reference as well. The shapes then resolve
    // in order: index 0 gives Title, index 1 gives Body text, and the box brings its own text.
    listed.slides[0].shapes[0].outlineRef = 0;
    cases.push_back({"texts kept in the slide list, each given once where a shape refers to it",
                     listed, "Title\nBody text\nbox\n"});

    PptLayout unreferred;
    unreferred.slides = {{{{u"drawn"}}, {u"listed only"}, {}}};
    cases.push_back(
        {"a text of the slide list no shape refers to", unreferred, "drawn\nlisted only\n"});

    PptLayout notes;
    notes.slides = {{{{u"slide one"}},
                     {},
                     {placeholder(u"", 0x0B), placeholder(u"Notes one", 0x0C),
                      placeholder(u"7", 0x08), placeholder(u"Footer", 0x09),
                      placeholder(u"Header", 0x0A), placeholder(u"1/1/2027", 0x07)}},
                    {{{u"slide two"}}, {}, {}}};
    // The first notes shape gets no text box at all, which is not the same as a box with empty
    // text. Of the six shapes only the one of kind 0x0C is expected in the result.
    notes.slides[0].notes[0].textless = true;
    cases.push_back({"speaker notes after their slide, not the notes page's furniture", notes,
                     "slide one\nNotes one\nslide two\n"});

    PptLayout edited;
    // Slide one must come from the newest directory. Slide two is named only by the older one, so
    // a reader that stops at the newest directory would lose "untouched".
    edited.olderFirstSlide = u"what an older save held";
    edited.slides = {{{{u"as saved last"}}, {}, {}}, {{{u"untouched"}}, {}, {}}};
    cases.push_back(
        {"an older save's version of a slide left out", edited, "as saved last\nuntouched\n"});

    PptLayout caps;
    caps.documentName = "POWERPOINT DOCUMENT";
    caps.slides = {{{{u"caps"}}, {}, {}}};
    cases.push_back({"its stream named in capitals", caps, "caps\n"});
    return cases;
}

TEST(PowerPoint97, GivesEachSlidesTextOnceThenItsNotes)
{
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.what);
        const CompoundOutcome outcome = readCompoundBytes(presentationFile(c.layout));
        ASSERT_TRUE(outcome.read) << outcome.reason;
        EXPECT_EQ(outcome.text, c.expected);
    }
}

TEST(PowerPoint97, ReadsMoreObjectsThanOneDirectoryEntryNames)
{
    // Each slide has a notes page, so the ids run to 2 + 2 * 2100 = 4202. That is over the 4095
    // one entry can name: the first covers ids 1 to 4095, the second the 107 from 4096 on.
    PptLayout many;
    std::string expected;
    for (int i = 0; i < 2100; ++i) {
        const std::string n = std::to_string(i);
        many.slides.push_back(
            {{{u"slide " + std::u16string(n.begin(), n.end())}},
             {},
             {placeholder(u"notes " + std::u16string(n.begin(), n.end()), 0x0C)}});
        expected += "slide " + n + "\nnotes " + n + "\n";
    }
    const CompoundOutcome outcome = readCompoundBytes(presentationFile(many));
    ASSERT_TRUE(outcome.read) << outcome.reason;
    EXPECT_EQ(outcome.text, expected);
}

TEST(PowerPoint97, RefusesPresentationsItCannotReadForWhatTheyAre)
{
    PptLayout plain;
    plain.slides = {{{{u"text"}}, {}, {}}};
    PptLayout encrypted = plain;
    encrypted.encrypted = true;
    const std::string good = presentationFile(plain);
    // The encrypted case differs from a readable file only in its Current User mark. In the last
    // case 0x7FFFFFF0 stands where presentationFile writes the offset of the newest edit, far
    // beyond a stream of 100 bytes.
    const struct
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"an encrypted presentation", presentationFile(encrypted), reasons::kEncrypted},
        {"no Current User stream", compoundFile({{"PowerPoint Document", std::string(100, '\0')}}),
         reasons::kDamaged},
        {"a current edit past the stream's end",
         compoundFile({{"Current User", pptRecord(0x0FF6, le32(0x14) + le32(0xE391C05F) +
                                                              le32(0x7FFFFFF0) + le32(0))},
                       {"PowerPoint Document", std::string(100, '\0')}}),
         reasons::kDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CompoundOutcome outcome = readCompoundBytes(c.bytes);
        EXPECT_FALSE(outcome.read);
        EXPECT_EQ(outcome.reason, c.reason);
        // A refusal must leave no partial text behind.
        EXPECT_EQ(outcome.text, "");
    }
}

TEST(PowerPoint97, NeverThrowsAnythingButItsOwnErrorsOnAPresentationCutAnywhere)
{
    // The presentation stream cut, the container whole.
    PptLayout layout = textCases()[3].layout;
    // This is the size of the whole compound file, not of the stream. Cuts beyond the stream's end
    // keep all of it, so the loop also covers the uncut presentation.
    const std::size_t size = presentationFile(layout).size();
    // Against record headers of 8 bytes, a step of 7 makes the cuts fall at varying places in
    // them.
    for (std::size_t cut = 0; cut < size; cut += 7) {
        SCOPED_TRACE(cut);
        layout.cut = cut;
        const CompoundOutcome outcome = readCompoundBytes(presentationFile(layout));
        // A cut may still leave something readable, so success is accepted without checking the
        // text. A refusal must give the damaged reason, and an exception escaping
        // readCompoundBytes fails the test.
        if (!outcome.read) {
            EXPECT_EQ(outcome.reason, reasons::kDamaged);
        }
    }
}

} // namespace
