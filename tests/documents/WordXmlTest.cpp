/*
 * Runs documents::readWordXml over Word 2003 XML and compares the text it hands to a sink with the
 * text expected. One test reads fixtures from disk and checks them against a stored text and
 * against the text of a matching .docx. Another builds small documents in memory from nested
 * string helpers, a pair of input markup and exact output for each rule. The last feeds it foreign
 * roots and broken XML and checks which error comes out. Input passes from a byte string through
 * MemoryInput to the reader, and from there into a CollectingSink.
 */
#include "documents/OfficeTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace documents::test;

std::string dataPath(const std::string& name)
{
    return std::string(QUORVIX_TEST_DATA) + "/" + name;
}

// Exceptions from the reader pass straight through, which the test for foreign and broken input
// relies on. The stream flag goes to MemoryInput only, so the same bytes can be read both ways and
// the results compared.
std::string readWordXmlText(const std::string& bytes, bool stream = false)
{
    MemoryInput input(bytes, stream);
    CollectingSink sink;
    documents::readWordXml(input, sink);
    return sink.collected();
}

// Replaces the first occurrence only. Text that lacks the wanted part throws instead of coming
// back unchanged, so a listed difference that no longer occurs fails the test and cannot linger
// unnoticed.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("the .docx text holds no " + from);
    return text.replace(at, from.size(), to);
}

// Each fixture was written by LibreOffice as Word 2003 XML and as .docx from one source. The
// reader gives the text the .xml holds, which is the .docx's but for what LibreOffice's Word
// 2003 export loses or keeps that its .docx export does not.
TEST(WordXml, FixturesGiveTheTextOfTheDocxOfTheSameSource)
{
    const struct
    {
        const char* document;
        const char* knownText;
        const char* docx;
        // Each pair is what the .docx text says, then what the .xml text says in its place. In the
        // letter, "и\tтабуляция" becomes "итабуляция" because the tab is lost; in the features
        // file a deleted word and a hidden one turn up in the .xml text, so they are added to the
        // .docx text.
        std::vector<std::pair<std::string, std::string>> exportDifferences;
    } fixtures[] = {
        {"word2003/letter.xml",
         "word2003/letter.txt",
         "office/letter.docx",
         {{"пробела и\tтабуляция", "пробела итабуляция"}}},
        {"word2003/features.xml",
         "word2003/features.txt",
         "word2003/features.docx",
         {{"Пункт\tодин", "Пунктодин"},
          {"Было слово", "Было удалённое слово"},
          {"Видно всем", "Видно скрыто всем"}}},
    };
    // The checks are EXPECT, so a mismatch in one fixture still lets the next one run, and the
    // trace names the document that a failure belongs to.
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.document);
        const std::string bytes = fileBytes(dataPath(f.document));
        // The reader is called directly here, not through readWordXmlText, because the sink is
        // needed afterwards for its progress figures.
        MemoryInput input(bytes);
        CollectingSink sink;
        documents::readWordXml(input, sink);
        const std::string text = sink.collected();
        const std::string known = fileBytes(dataPath(f.knownText));
        EXPECT_EQ(linesOf(text), linesOf(known));
        EXPECT_EQ(countOf(text, false), countOf(known, false));
        EXPECT_EQ(countOf(text, true), countOf(known, true));
        // Progress has to finish at the full size of the file, with the total given as that same
        // size; a reader that stopped reporting early would fail here even with the right text.
        EXPECT_EQ(sink.lastDone(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(sink.lastTotal(), static_cast<std::int64_t>(bytes.size()));

        // The .docx text is first brought into line with the .xml by the listed differences. The
        // lines are then compared sorted, so the two formats may give their parts in a different
        // order, while the stored text above is compared in its own order.
        std::string docx = readZipText(fileBytes(dataPath(f.docx)));
        for (const auto& [from, to] : f.exportDifferences)
            docx = replaced(docx, from, to);
        EXPECT_EQ(sortedLinesOf(text), sortedLinesOf(docx));
        EXPECT_EQ(countOf(text, false), countOf(docx, false));
        EXPECT_EQ(countOf(text, true), countOf(docx, true));

        EXPECT_EQ(readWordXmlText(bytes, true), text) << "read as a stream";
    }
}

// Starts with a space, and its last declaration ends without one, so it fits directly between the
// root's name and the next attribute in wordXml.
const char* const kNamespaces =
    " xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\""
    " xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\""
    " xmlns:aml=\"http://schemas.microsoft.com/aml/2001/core\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

// A Word 2003 XML document as Word writes it: the settings before the body, whose content lies
// in a section.
std::string wordXml(const std::string& body, const std::string& beforeBody = "")
{
    // The body and the part before it go in as raw markup, so callers must pass well-formed XML
    // using only the prefixes declared in kNamespaces. What is given as beforeBody becomes a
    // sibling ahead of w:body, outside the section.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<?mso-application progid=\"Word.Document\"?>\n<w:wordDocument") +
           kNamespaces + " w:macrosPresent=\"no\" xml:space=\"preserve\">" + beforeBody +
           "<w:body><wx:sect>" + body + "</wx:sect></w:body></w:wordDocument>";
}

std::string para(const std::string& runs)
{
    return "<w:p>" + runs + "</w:p>";
}
std::string run(const std::string& inner)
{
    return "<w:r>" + inner + "</w:r>";
}
// The text is not escaped: an ampersand or a less-than sign in it would break the document.
std::string t(const std::string& text)
{
    return "<w:t>" + text + "</w:t>";
}
// Wraps content that belongs to the annotation, with the type telling a deletion from an
// insertion, a comment or a former format. The start and end marks of comments and bookmarks are
// empty elements, so the cases write those out by hand.
std::string annotation(const std::string& type, const std::string& content)
{
    return "<aml:annotation aml:id=\"1\" aml:author=\"A\" w:type=\"" + type + "\"><aml:content>" +
           content + "</aml:content></aml:annotation>";
}

// Expected texts are exact, down to the newline that ends each paragraph. In the footnote case the
// result is "Text\nnote\n\nend note\n\n": a newline stands ahead of each note, each note's
// paragraph adds its own, and the outer paragraph adds the last. The note shows although its run
// is hidden, and "hidden tail" after it must still be left out.
TEST(WordXml, GivesWhatAReaderSeesAndLeavesOutWhatIsNotShown)
{
    // A field is spread over sibling runs, so the reader has to remember across runs whether it is
    // in the code or the result. Of begin, " PAGE ", separate, "7", end, only "7" may remain.
    const std::string fieldBegin = run("<w:fldChar w:fldCharType=\"begin\"/>");
    const std::string fieldSeparate = run("<w:fldChar w:fldCharType=\"separate\"/>");
    const std::string fieldEnd = run("<w:fldChar w:fldCharType=\"end\"/>");
    const struct
    {
        const char* what;
        std::string document;
        std::string text;
    } cases[] = {
        {"runs and paragraphs in a sub-section",
         wordXml("<wx:sub-section>" + para(run(t("Hello, ")) + run(t("world"))) +
                 para(run(t("Two"))) + "</wx:sub-section>"),
         "Hello, world\nTwo\n"},
        {"tab, breaks and the characters Word keeps as elements",
         wordXml(para(run(t("a") + "<w:tab/>" + t("b") + "<w:br w:type=\"page\"/>" + t("c") +
                          "<w:cr/>" + t("d") + "<w:noBreakHyphen/>" + t("e") + "<w:softHyphen/>" +
                          t("f") + "<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/>"))),
         "a\tb\nc\nd\u2011e\u00ADf\uF04A\n"},
        {"tab stops of a paragraph are no tabs, its list number no text",
         wordXml(para("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs><w:listPr>"
                      "<w:ilvl w:val=\"0\"/><wx:t wx:val=\"1.\"/></w:listPr></w:pPr>" +
                      run(t("text")))),
         "text\n"},
        {"a deleted change is left out, an inserted one counted",
         wordXml(para(run(t("kept ")) +
                      annotation("Word.Deletion", run("<w:delText>gone</w:delText>")) +
                      annotation("Word.Insertion", run(t("added"))))),
         "kept added\n"},
        {"a comment is left out, its range and a bookmark's marks are nothing",
         wordXml(
             para(run(t("Here")) + "<aml:annotation aml:id=\"2\" w:type=\"Word.Comment.Start\"/>" +
                  run(t(" a")) + "<aml:annotation aml:id=\"2\" w:type=\"Word.Comment.End\"/>" +
                  run(annotation("Word.Comment", para(run(t("A comment"))))) +
                  "<aml:annotation aml:id=\"3\" w:type=\"Word.Bookmark.Start\" "
                  "w:name=\"b\"/>" +
                  run(t(" word")) + "<aml:annotation aml:id=\"3\" w:type=\"Word.Bookmark.End\"/>")),
         "Here a word\n"},
        {"a hidden run is left out, one whose hiding is switched off is not",
         wordXml(para(run("<w:rPr><w:vanish/></w:rPr>" + t("hidden")) +
                      run("<w:rPr><w:vanish w:val=\"off\"/></w:rPr>" + t("shown")) + run(t("!")))),
         "shown!\n"},
        {"hiding in a recorded former format hides nothing",
         wordXml(para(run("<w:rPr><w:b/>" +
                          annotation("Word.Formatting", "<w:rPr><w:vanish/></w:rPr>") + "</w:rPr>" +
                          t("visible")))),
         "visible\n"},
        {"a field's code is left out, its result counted",
         wordXml(para(run(t("Page ")) + fieldBegin + run("<w:instrText> PAGE </w:instrText>") +
                      fieldSeparate + run(t("7")) + fieldEnd + "<w:fldSimple w:instr=\" DATE \">" +
                      run(t(", 1 May")) + "</w:fldSimple>")),
         "Page 7, 1 May\n"},
        {"a picture's bytes are no text, a text box's paragraphs are",
         wordXml(para(run("<w:pict><w:binData w:name=\"wordml://1.png\">iVBORw0KGgoAAAANSUhEUg"
                          "</w:binData><v:shape><v:imagedata src=\"wordml://1.png\"/></v:shape>"
                          "</w:pict>") +
                      run("<w:pict><v:shape><v:textbox><w:txbxContent>" + para(run(t("in a box"))) +
                          "</w:txbxContent></v:textbox></v:shape></w:pict>") +
                      run(t("after")))),
         "in a box\nafter\n"},
        {"a footnote counts where it stands, and leaves its run as it was",
         wordXml(para(run(t("Text")) +
                      run("<w:rPr><w:vanish/></w:rPr><w:footnote>" + para(run(t("note"))) +
                          "</w:footnote>" + t("hidden tail")) +
                      run("<w:endnote>" + para(run(t("end note"))) + "</w:endnote>"))),
         "Text\nnote\n\nend note\n\n"},
        {"headers and footers of each section, in its properties",
         wordXml(para("<w:pPr><w:sectPr><w:hdr w:type=\"odd\">" + para(run(t("First header"))) +
                      "</w:hdr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr>" +
                      run(t("Section one"))) +
                 para(run(t("Section two"))) + "<w:sectPr><w:ftr w:type=\"odd\">" +
                 para(run(t("Footer"))) + "</w:ftr><w:cols w:space=\"720\"/></w:sectPr>"),
         "First header\nSection one\nSection two\nFooter\n"},
        {"the styles, lists, fonts, properties and settings count nothing",
         wordXml(para(run(t("Body"))),
                 "<o:DocumentProperties><o:Title>Title</o:Title></o:DocumentProperties>"
                 "<w:fonts><w:font w:name=\"Arial\"/></w:fonts>"
                 "<w:lists><w:listDef w:listDefId=\"0\"><w:lvl w:ilvl=\"0\"><w:lvlText "
                 "w:val=\"%1.\"/><w:pPr><w:tabs><w:tab w:val=\"list\" w:pos=\"720\"/></w:tabs>"
                 "</w:pPr></w:lvl></w:listDef></w:lists>"
                 "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name "
                 "w:val=\"Normal\"/><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"1\"/></w:tabs>"
                 "</w:pPr></w:style></w:styles>"
                 "<w:docPr><w:footnotePr><w:footnote w:type=\"separator\"><w:p><w:r>"
                 "<w:separator/><w:tab/></w:r></w:p></w:footnote></w:footnotePr></w:docPr>"),
         "Body\n"},
        {"text outside a w:t is markup",
         wordXml(para(run("<w:rPr><w:lang w:val=\"ru\"/></w:rPr>" + t("text") + "stray"))),
         "text\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readWordXmlText(c.document), c.text) << c.what;
}

// Another XML, or Word 2003's root in another namespace, is no Word 2003 document; one cut
// short or malformed is damaged.
TEST(WordXml, AnotherRootIsNoDocumentAndBrokenXmlIsDamage)
{
    const std::string good = wordXml(para(run(t("text"))));
    // The root decides here: the prefix w is not even declared inside, yet the answer expected is
    // NotADocument and not damage.
    EXPECT_THROW(readWordXmlText("<?xml version=\"1.0\"?><note><w:t>x</w:t></note>"),
                 documents::NotADocument);
    // Prefix and element name match a real document's root and only the namespace address differs,
    // so comparing the name as written would not be enough.
    EXPECT_THROW(readWordXmlText("<?xml version=\"1.0\"?><w:wordDocument xmlns:w=\"http://"
                                 "schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"),
                 documents::NotADocument);
    // Half the length falls among the namespace declarations of the root's start tag, before any
    // text. Cutting three characters breaks only the last end tag, when all the text has already
    // gone by, and must still count as damage. The third variant closes w:t with a tag of another
    // name.
    for (const std::string& damaged :
         {good.substr(0, good.size() / 2), good.substr(0, good.size() - 3),
          replaced(good, "</w:t>", "</w:x>")}) {
        // A plain EXPECT_THROW would not look at the reason the error carries, so the exception is
        // caught and checked by hand.
        try {
            readWordXmlText(damaged);
            // Reached only when the reader accepts the broken document; the failure is recorded
            // without leaving the loop, so the other variants are still tried.
            ADD_FAILURE() << "read " << damaged;
        } catch (const documents::DocumentError& e) {
            EXPECT_EQ(e.reason(), documents::reasons::kDamaged) << damaged;
        }
    }
}

} // namespace
