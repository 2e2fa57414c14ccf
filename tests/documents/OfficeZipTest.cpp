/*
 * Checks the reading of office documents against whole packages: fixtures from disk, and Word
 * documents, workbooks and presentations put together in memory. Small functions write XML
 * fragments that nest in one another; builders such as wordDocument, typedPackage and workbook
 * place them in a ZipBuilder with the content types and relationships that lead to them; and
 * readZipText gives back the collected text. The tables of cases compare that text exactly, line
 * breaks included, so a change in how a paragraph or a cell ends its line shows in many of them at
 * once.
 */
#include "documents/OfficeTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace documents::test;

// The flag chooses the reader: a flat document is one XML file and goes to readFlatOdf, the others
// are packages for readOfficeZip.
struct Fixture
{
    const char* document;
    const char* knownText;
    bool flat;
};

// Each fixture was made by LibreOffice from a flat source whose text is known; the reader
// gives that text, in whatever order its parts come, and counts as it does.
TEST(OfficeZip, FixturesGiveTheTextTheyWereMadeFrom)
{
    // The Word fixture has a known text of its own, while the other formats of one source share a
    // single file.
    const Fixture fixtures[] = {
        {"letter.docx", "letter-docx.txt", false}, {"letter.odt", "letter.txt", false},
        {"letter.fodt", "letter.txt", true},       {"prices.xlsx", "prices.txt", false},
        {"prices.ods", "prices.txt", false},       {"prices.fods", "prices.txt", true},
        {"slides.pptx", "slides.txt", false},      {"slides.odp", "slides.txt", false},
        {"slides.fodp", "slides.txt", true},
    };
    const std::string folder = std::string(QUORVIX_TEST_DATA) + "/office/";
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.document);
        const std::string known = fileBytes(folder + f.knownText);
        const std::string bytes = fileBytes(folder + f.document);
        MemoryInput input(bytes);
        CollectingSink sink;
        if (f.flat)
            documents::readFlatOdf(input, sink);
        else
            documents::readOfficeZip(input, sink);
        // Sorting both sides lets parts come in any order, yet a line that is missing, doubled or
        // altered still fails.
        EXPECT_EQ(sortedLinesOf(sink.collected()), sortedLinesOf(known));
        // Sorted lines hide differences in empty lines and breaks, so the counts are compared as
        // well, on the unsorted text and with both values of the flag.
        EXPECT_EQ(countOf(sink.collected(), false), countOf(known, false));
        EXPECT_EQ(countOf(sink.collected(), true), countOf(known, true));
        // The last progress report must stand at the whole size of the file, for a package as for
        // a flat document, with the total equal to it.
        EXPECT_EQ(sink.lastDone(), static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(sink.lastTotal(), static_cast<std::int64_t>(bytes.size()));
    }
}

// Parts come in their reading order where one is defined: OpenDocument's body before its
// master pages' headers and footers, slides in the presentation's order with their notes.
TEST(OfficeZip, BodyTextComesInDocumentOrder)
{
    const std::string folder = std::string(QUORVIX_TEST_DATA) + "/office/";
    // Unlike the fixture test, this compares the lines unsorted, so a part read out of its turn
    // fails. Empty lines and the kind of break still do not matter.
    EXPECT_EQ(linesOf(readZipText(fileBytes(folder + "letter.odt"))),
              linesOf(fileBytes(folder + "letter.txt")));
    EXPECT_EQ(linesOf(readZipText(fileBytes(folder + "slides.pptx"))),
              linesOf(fileBytes(folder + "slides.txt")));
}

struct WordCase
{
    const char* what;
    std::string body;
    std::string text;
};

// This and the next two nest as Word does, text in a run in a paragraph. None of them escapes its
// argument, which is what lets markup be passed in.
std::string para(const std::string& runs)
{
    return "<w:p>" + runs + "</w:p>";
}
std::string run(const std::string& inner)
{
    return "<w:r>" + inner + "</w:r>";
}
// The preserve attribute tells that spaces at either end belong to the text. Cases such as "Hello,
// " followed by "world" rest on them.
std::string t(const std::string& text)
{
    return "<w:t xml:space=\"preserve\">" + text + "</w:t>";
}

TEST(WordText, GivesWhatAReaderSeesAndLeavesOutWhatIsNotShown)
{
    // The three marks of a complex field. What stands between begin and separate is its code, what
    // stands between separate and end its result. Each mark sits in a run of its own, so the state
    // must outlive a run.
    const std::string fieldBegin = run("<w:fldChar w:fldCharType=\"begin\"/>");
    const std::string fieldSeparate = run("<w:fldChar w:fldCharType=\"separate\"/>");
    const std::string fieldEnd = run("<w:fldChar w:fldCharType=\"end\"/>");
    // In the nested field, "inner result" follows a separate mark, yet it lies inside the outer
    // field's code and is left out. The inner end mark must bring the reader back to the outer
    // code, not out of it, or " = 1 " would be next to plain text. A text box starts a new line
    // when its line already holds text, as after "before ". In "fallback\n\n" one break ends the
    // box's paragraph and the other the paragraph around it. After the box in the hidden run, the
    // run's own hiding must hold again.
    const WordCase cases[] = {
        {"runs and paragraphs", para(run(t("Hello, ")) + run(t("world"))) + para(run(t("Two"))),
         "Hello, world\nTwo\n"},
        {"tab, breaks and the characters Word keeps as elements",
         para(run(t("a") + "<w:tab/>" + t("b") + "<w:br/>" + t("c") + "<w:cr/>" + t("d") +
                  "<w:noBreakHyphen/>" + t("e") + "<w:softHyphen/>" + t("f"))),
         "a\tb\nc\nd\u2011e\u00ADf\n"},
        {"a symbol is one character of its code",
         para(run(t("x") + "<w:sym w:font=\"Wingdings\" w:char=\"F04A\"/>")), "x\uF04A\n"},
        {"tab stops of a paragraph are no tabs",
         para("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>" +
              run(t("text"))),
         "text\n"},
        {"a deleted change is left out, an inserted one counted",
         para(run(t("kept ")) + "<w:del w:id=\"1\" w:author=\"A\">" +
              run("<w:delText>gone</w:delText>") + "</w:del><w:ins w:id=\"2\" w:author=\"A\">" +
              run(t("added")) + "</w:ins>"),
         "kept added\n"},
        {"text moved away counts where it went, not where it was",
         para("<w:moveFrom w:id=\"1\">" + run(t("old place")) + "</w:moveFrom>" +
              "<w:moveTo w:id=\"2\">" + run(t("new place")) + "</w:moveTo>"),
         "new place\n"},
        {"a hidden run is left out, one whose hiding is switched off is not",
         para(run("<w:rPr><w:vanish/></w:rPr>" + t("hidden")) +
              run("<w:rPr><w:vanish w:val=\"0\"/></w:rPr>" + t("shown")) + run(t("!"))),
         "shown!\n"},
        {"hiding in a recorded former format hides nothing",
         para(run("<w:rPr><w:b/><w:rPrChange w:id=\"1\"><w:rPr><w:vanish/></w:rPr>"
                  "</w:rPrChange></w:rPr>" +
                  t("visible"))),
         "visible\n"},
        {"a field's code is left out, its result counted",
         para(run(t("Page ")) + fieldBegin + run("<w:instrText> PAGE </w:instrText>") +
              fieldSeparate + run(t("7")) + fieldEnd),
         "Page 7\n"},
        {"a field nested in another's code is code",
         para(fieldBegin + run("<w:instrText>IF </w:instrText>") + fieldBegin +
              run(t("inner code")) + fieldSeparate + run(t("inner result")) + fieldEnd +
              run("<w:instrText> = 1 </w:instrText>") + fieldSeparate + run(t("outer result")) +
              fieldEnd),
         "outer result\n"},
        {"a simple field's result counts",
         para("<w:fldSimple w:instr=\" DATE \">" + run(t("1 May")) + "</w:fldSimple>"), "1 May\n"},
        {"alternate content counts its first choice alone",
         para(run(
             t("before ") + "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent>" +
             para(run(t("in the box"))) +
             "</w:txbxContent></mc:Choice><mc:Choice Requires=\"w14\"><w:txbxContent>" +
             para(run(t("second choice"))) +
             "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" + para(run(t("fallback"))) +
             "</w:txbxContent></mc:Fallback>" + "</mc:AlternateContent>" + t("after"))),
         "before \nin the box\nafter\n"},
        {"alternate content without a choice counts its fallback",
         para(run("<mc:AlternateContent><mc:Fallback><w:txbxContent>" + para(run(t("fallback"))) +
                  "</w:txbxContent></mc:Fallback>" + "</mc:AlternateContent>")),
         "fallback\n\n"},
        {"a text box in a hidden run does not unhide the rest of the run",
         para(run("<w:rPr><w:vanish/></w:rPr><w:txbxContent>" + para(run(t("box"))) +
                  "</w:txbxContent>" + t("hidden tail"))),
         "box\n\n"},
        {"table cells are lines",
         "<w:tbl><w:tblPr><w:tblW w:w=\"0\"/></w:tblPr><w:tr><w:tc>" + para(run(t("A1"))) +
             "</w:tc><w:tc>" + para(run(t("B1"))) + "</w:tc></w:tr></w:tbl>",
         "A1\nB1\n"},
        {"text outside a w:t is markup",
         para(run("<w:rPr><w:lang w:val=\"ru\"/></w:rPr>" + t("text") + "stray")), "text\n"},
    };
    for (const WordCase& c : cases)
        EXPECT_EQ(readZipText(wordPackage(c.body).bytes()), c.text) << c.what;
}

const char* const kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// A Word document whose root declares these namespaces, with a byte order mark (which the
// scanner leaves to Expat) or without.
std::string wordDocument(const std::string& namespaces, const std::string& body, bool mark)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml",
            contentTypes("/word/document.xml", "application/vnd.openxmlformats-officedocument."
                                               "wordprocessingml.document.main+xml"));
    // The mark must be the very first bytes of the part, ahead of the XML declaration. The
    // caller's namespaces go on the root element, so they hold for the whole body unless an
    // element inside binds a prefix anew.
    zip.add("word/document.xml", std::string(mark ? "\xEF\xBB\xBF" : "") +
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
                                     "xmlns:w=\"" +
                                     kW + "\" xmlns:mc=\"" + kMc + "\" " + namespaces +
                                     "><w:body>" + body + "</w:body></w:document>");
    return zip.bytes();
}

// Alternate content is read once: the first Choice all of whose required namespaces the reader
// understands, else the Fallback. A prefix is looked up where the Choice stands.
TEST(AlternateContent, TheFirstChoiceTheReaderUnderstandsElseTheFallback)
{
    const std::string symex =
        "xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\"";
    const std::string shapes =
        "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"";
    // A namespace no reader knows, which stands for a format still to come.
    const std::string future = "xmlns:x9=\"http://example.com/office/2031/main\"";
    // A box holds a whole paragraph and so ends in a line break of its own. That is why the
    // expected texts with one box end in two breaks, while those with bare text end in one.
    const auto box = [](const std::string& text) {
        return "<w:txbxContent>" + para(run(t(text))) + "</w:txbxContent>";
    };
    const auto alternate = [](const std::string& choices, const std::string& fallback) {
        return "<mc:AlternateContent>" + choices + "<mc:Fallback>" + fallback +
               "</mc:Fallback></mc:AlternateContent>";
    };
    // Requires takes prefixes, not namespaces, and may hold several with spaces between them, as
    // "wps x9" does.
    const auto choice = [](const std::string& required, const std::string& content) {
        return "<mc:Choice Requires=\"" + required + "\">" + content + "</mc:Choice>";
    };
    // The case of the prefix bound anew shows the scope. On the first alternate content x9 means
    // the Word shapes namespace, so its choice is taken; the second one falls back to the root's
    // x9, which is not understood, and gives its fallback. A prefix has no meaning by itself: wps
    // without a declaration is not taken, although the same letters are accepted where they are
    // bound. With "wps x9" the one namespace understood is not enough.
    const struct
    {
        const char* what;
        std::string namespaces;
        std::string body;
        std::string text;
    } cases[] = {
        {"an emoji as Word 2016 writes it counts as its fallback text", symex,
         para(run(t("develop your own ") +
                  alternate(choice("w16se", "<w16se:symEx w16se:font=\"Segoe UI Emoji\" "
                                            "w16se:char=\"1F60A\"/>"),
                            t("\U0001F60A")) +
                  t("."))),
         "develop your own \U0001F60A.\n"},
        {"a symbol whose code lies in a namespace not understood counts as the fallback", symex,
         para(run(alternate(choice("w16se", "<w:sym w16se:char=\"1F44D\"/>"), t("\U0001F44D")))),
         "\U0001F44D\n"},
        {"prefixes declared on the alternate content itself", "",
         para(run("<mc:AlternateContent " + symex + ">" +
                  choice("w16se", "<w16se:symEx w16se:char=\"2705\"/>") + "<mc:Fallback>" +
                  t("\u2705") + "</mc:Fallback></mc:AlternateContent>")),
         "\u2705\n"},
        {"a choice not understood is passed for the next one that is", shapes + " " + future,
         para(run(alternate(choice("x9", box("future")) + choice("wps", box("shape")),
                            box("fallback")))),
         "shape\n\n"},
        {"every namespace a choice requires must be understood", shapes + " " + future,
         para(run(alternate(choice("wps x9", box("both")), box("fallback")))), "fallback\n\n"},
        {"a choice that requires a prefix not declared is not taken", "",
         para(run(alternate(choice("wps", box("undeclared")), box("fallback")))), "fallback\n\n"},
        {"a prefix bound anew holds only inside the element that binds it", future,
         para(run("<mc:AlternateContent xmlns:x9=\"http://schemas.microsoft.com/office/word/"
                  "2010/wordprocessingShape\">" +
                  choice("x9", box("bound anew")) + "<mc:Fallback>" + box("first fallback") +
                  "</mc:Fallback></mc:AlternateContent>" +
                  alternate(choice("x9", box("bound at the root")), box("second fallback")))),
         "bound anew\nsecond fallback\n\n"},
        {"alternate content inside a taken choice is weighed on its own", shapes + " " + symex,
         para(run(alternate(
             choice("wps", "<w:txbxContent>" +
                               para(run(alternate(choice("w16se", "<w16se:symEx/>"), t("inner")))) +
                               "</w:txbxContent>"),
             box("outer fallback")))),
         "inner\n\n"},
    };
    for (const auto& c : cases) {
        // Each case is read twice, because the scanner and Expat are separate ways through the
        // same part and must agree on the text.
        for (const bool mark : {false, true}) {
            EXPECT_EQ(readZipText(wordDocument(c.namespaces, c.body, mark)), c.text)
                << c.what << (mark ? ", read by Expat" : ", read by the scanner");
        }
    }
}

// Headers, footers and notes are found through the relationships of the main part, whatever
// they are named, and the part named by the content types is the main part wherever it lies.
TEST(WordText, FollowsRelationshipsToHeadersFootersAndNotes)
{
    ZipBuilder zip;
    // The main part lies in doc, not in the usual word folder, and has the type of a document with
    // macros, so neither a fixed path nor the plain document type alone would find it.
    zip.add(
        "[Content_Types].xml",
        contentTypes("/doc/main.xml", "application/vnd.ms-word.document.macroEnabled.main+xml"));
    zip.add("doc/main.xml", std::string("<w:document xmlns:w=\"") + kW +
                                "\"><w:body><w:p><w:r><w:t>Body</w:t></w:r></w:p></w:body>"
                                "</w:document>");
    // Targets are resolved from the folder of the main part. "/parts/bottom.xml" starts at the
    // package's root, "../top.xml" climbs from doc to top.xml, and "notes/end.xml" becomes
    // doc/notes/end.xml. The comments part resolves too, but is left out for its relationship
    // type.
    zip.add("doc/_rels/main.xml.rels", relationships({{"footer", "/parts/bottom.xml"},
                                                      {"header", "../top.xml"},
                                                      {"comments", "comments.xml"},
                                                      {"endnotes", "notes/end.xml"}}));
    const auto part = [](const std::string& root, const std::string& text) {
        return std::string("<w:") + root + " xmlns:w=\"" + kW + "\"><w:p><w:r><w:t>" + text +
               "</w:t></w:r></w:p></w:" + root + ">";
    };
    zip.add("top.xml", part("hdr", "Header"));
    zip.add("parts/bottom.xml", part("ftr", "Footer"));
    zip.add("doc/comments.xml", part("comments", "A comment is not counted"));
    zip.add("doc/notes/end.xml", part("endnotes", "Endnote"));
    // The header comes before the footer although the relationships list the footer first, so the
    // order is that of the kinds of part and not that of the list.
    EXPECT_EQ(readZipText(zip.bytes()), "Body\nHeader\nFooter\nEndnote\n");
}

// What a package gives: its text, or "not a document".
std::string outcomeOf(const std::string& bytes)
{
    // Only NotADocument becomes a result to compare. Another exception leaves this function and
    // fails the test, so a broken package cannot pass for one of another kind.
    try {
        return readZipText(bytes);
    } catch (const documents::NotADocument&) {
        return "not a document";
    }
}

// These types belong to the main part alone and tell the three applications apart. Given to an
// extension by a Default, such a type covers every part with that extension.
const char* const kWordMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const char* const kSheetMain =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
const char* const kSlidesMain =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";

std::string typesXml(const std::string& entries)
{
    return "<?xml version=\"1.0\"?><Types "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
           "relationships+xml\"/>" +
           entries + "</Types>";
}

std::string defaultType(const std::string& extension, const std::string& type)
{
    return "<Default Extension=\"" + extension + "\" ContentType=\"" + type + "\"/>";
}

// The part name is written as it is given and must start with a slash, whereas the names of zip
// entries in this file have none.
std::string overrideType(const std::string& part, const std::string& type)
{
    return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
}

// "word/document.xml" gives "word/_rels/document.xml.rels". For a part at the root rfind finds
// nothing, and npos + 1 wraps round to 0, so "main.xml" gives "_rels/main.xml.rels".
std::string relationshipsPath(const std::string& part)
{
    const std::size_t slash = part.rfind('/') + 1;
    return part.substr(0, slash) + "_rels/" + part.substr(slash) + ".rels";
}

// The namespace of the r:id attribute. It has the same words as kRelTypes without the slash at the
// end, and the two cannot stand in for each other.
const char* const kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A Word document, a workbook or a presentation of one line of text, its main part named by
// the package relationship and typed by the content types given.
std::string typedPackage(const std::string& application, const std::string& types,
                         const std::string& main, bool packageRelationship = true)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml", typesXml(types));
    // Without this entry nothing says which part is the main one unless an Override names it,
    // which is what the last case of the test below relies on.
    if (packageRelationship)
        zip.add("_rels/.rels", relationships({{"officeDocument", main}}));
    // A workbook or a presentation lists one sheet or slide by a relationship: that part holds
    // the line.
    const auto listing = [&](const std::string& list, const char* relationship, const char* name,
                             const char* part) {
        // The list refers to rId1, the id relationships gives to its only entry. The target is a
        // bare name, so the part must lie in the main part's folder: "xl/workbook.xml" with
        // "sheet1.xml" puts it at "xl/sheet1.xml".
        zip.add(main, list);
        zip.add(relationshipsPath(main), relationships({{relationship, name}}));
        zip.add(main.substr(0, main.rfind('/') + 1) + name, part);
    };
    // A name other than "word" or "sheet" builds a presentation.
    if (application == "word") {
        // No encoding is declared here, so the Cyrillic text must be read as UTF-8, which is XML's
        // default. The three applications carry the same word, and all of them are expected to
        // give the same line.
        zip.add(main, std::string("<w:document xmlns:w=\"") + kW +
                          "\"><w:body><w:p><w:r><w:t>Письмо</w:t></w:r></w:p></w:body>"
                          "</w:document>");
    } else if (application == "sheet") {
        listing(std::string("<workbook xmlns=\"http://schemas.openxmlformats.org/"
                            "spreadsheetml/2006/main\" xmlns:r=\"") +
                    kR +
                    "\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>"
                    "</sheets></workbook>",
                "worksheet", "sheet1.xml",
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Письмо</t></is>"
                "</c></row></sheetData></worksheet>");
    } else {
        listing(std::string("<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/"
                            "presentationml/2006/main\" xmlns:r=\"") +
                    kR +
                    "\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/>"
                    "</p:sldIdLst></p:presentation>",
                "slide", "slide1.xml",
                "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld>"
                "<p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Письмо</a:t></a:r></a:p></p:txBody>"
                "</p:sp></p:spTree></p:cSld></p:sld>");
    }
    return zip.bytes();
}

// A part's content type is its Override's, else the Default of its extension, whatever the
// case of either; the package relationship tells which part is the main one.
TEST(ContentTypes, MainPartTypedByTheDefaultOfItsExtensionIsRead)
{
    // Two cases turn on letter case. An Override for /word/DOCUMENT.xml must reach the part
    // word/document.xml and, by giving it the type application/xml, take away the main type its
    // Default would have given. A Default for XML must cover .xml in the same way. In the last
    // case the main type covers each .xml part alike, and with no package relationship there is
    // nothing to pick one by.
    const struct
    {
        const char* what;
        std::string bytes;
        std::string outcome;
    } cases[] = {
        {"a Word document typed by the Default of .xml",
         typedPackage("word", defaultType("xml", kWordMain), "word/document.xml"), "Письмо\n"},
        {"a workbook typed by the Default of .xml",
         typedPackage("sheet", defaultType("xml", kSheetMain), "xl/workbook.xml"), "Письмо\n"},
        {"a presentation typed by the Default of .xml",
         typedPackage("slides", defaultType("xml", kSlidesMain), "ppt/presentation.xml"),
         "Письмо\n"},
        {"a Default's extension in capitals",
         typedPackage("word", defaultType("XML", kWordMain), "word/document.xml"), "Письмо\n"},
        {"a part's extension in capitals",
         typedPackage("word", defaultType("xml", kWordMain), "word/document.XML"), "Письмо\n"},
        {"a Default of an extension the main part has not",
         typedPackage("word", defaultType("main", kWordMain), "word/document.xml"),
         "not a document"},
        {"an Override of the main part to another type wins over the Default",
         typedPackage("word",
                      defaultType("xml", kWordMain) +
                          overrideType("/word/DOCUMENT.xml", "application/xml"),
                      "word/document.xml"),
         "not a document"},
        {"an Override of the main part wins over a Default of another application",
         typedPackage(
             "word", defaultType("xml", kSheetMain) + overrideType("/word/document.xml", kWordMain),
             "word/document.xml"),
         "Письмо\n"},
        {"a Default of a main type, but no package relationship to tell the main part",
         typedPackage("word", defaultType("xml", kWordMain), "word/document.xml", false),
         "not a document"},
    };
    // The actual outcome stands beside the expected one, so a package wrongly refused is reported
    // as "not a document" under its case's name.
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(c.bytes), c.outcome) << c.what;
}

// One row holds all the cells. A cell's own type attribute says how its value is to be read, so
// the callers write whole c elements.
std::string sheetXml(const std::string& cells)
{
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData><row r=\"1\">" +
           cells + "</row></sheetData></worksheet>";
}

// Shared strings are passed as the si elements alone. An empty string still gives the workbook a
// table, with no entries in it.
ZipBuilder workbook(const std::vector<std::string>& sheets, const std::string& sharedStrings)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml",
            contentTypes("/xl/workbook.xml",
                         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet."
                         "main+xml"));
    std::string list;
    std::vector<std::pair<std::string, std::string>> rels;
    // Listed in the workbook in reverse of their relationships, so that the order followed
    // is the workbook's.
    for (std::size_t i = sheets.size(); i-- > 0;) {
        list += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i + 1) +
                "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    }
    // This loop must run forwards. Ids are handed out in the order of rels, so sheet i gets rId(i
    // + 1), the id written for it above. Two sheets are listed as rId2, rId1 while their
    // relationships run rId1, rId2.
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        rels.emplace_back("worksheet", "worksheets/sheet" + std::to_string(i + 1) + ".xml");
        zip.add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i]);
    }
    // Added after the sheets, so that it takes the last id and leaves theirs as they are.
    rels.emplace_back("sharedStrings", "sharedStrings.xml");
    zip.add("xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets>" +
                list + "</sheets></workbook>");
    zip.add("xl/_rels/workbook.xml.rels", relationships(rels));
    zip.add("xl/sharedStrings.xml",
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                sharedStrings + "</sst>");
    return zip;
}

// Shared strings count once for every cell that shows them and not at all when no cell does;
// inline strings and the text a string formula last gave count; numbers, booleans and
// formulas do not.
TEST(SheetText, CountsTheTextOfEachCellThatShowsText)
{
    // Cells name these by position from 0: shared, unused, rich text, and the one with escapes.
    // The runs of the rich string are joined, and its phonetic reading is left out. In the last
    // one _x000D_ is a carriage return, while _x005F_ is an escaped underscore, so the x0041_
    // after it stays as letters and does not turn into an A.
    const std::string strings = "<si><t>shared</t></si><si><t>unused</t></si>"
                                "<si><r><t>rich </t></r><r><t>text</t></r>"
                                "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>"
                                "<si><t>line_x000D_\nbreak _x005F_x0041_</t></si>";
    // Index 0 stands in two cells here and must be counted twice. Index 99 lies past the end of
    // the table's four strings and gives nothing, without an error.
    const std::string first =
        sheetXml("<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
                 "<c r=\"C1\"><v>12.5</v></c><c r=\"D1\" t=\"b\"><v>1</v></c>"
                 "<c r=\"E1\" t=\"str\"><f>UPPER(\"x\")</f><v>X</v></c>"
                 "<c r=\"F1\"><f>1+1</f><v>2</v></c>"
                 "<c r=\"G1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
                 "<c r=\"H1\" t=\"s\"><v>2</v></c><c r=\"I1\" t=\"s\"><v>3</v></c>"
                 "<c r=\"J1\" t=\"s\"><v>99</v></c>");
    // The spaces around the number must not keep it from being read as index 0.
    const std::string second = sheetXml("<c r=\"A1\" t=\"s\"><v> 0 </v></c>");
    const std::string text = readZipText(workbook({first, second}, strings).bytes());
    // The texts found in the cells come first, then the shared strings in the order of their
    // table, each as often as cells show it: two cells in one sheet and one in the other make
    // three lines of "shared". That is why "X" and "inline" precede strings that stand in earlier
    // cells.
    EXPECT_EQ(text, "X\ninline\nshared\nshared\nshared\nrich text\nline\r\nbreak _x0041_\n");
}

// An escape that straddles the parser's chunks is still one character.
TEST(SheetText, EscapeCutBetweenChunksIsOneCharacter)
{
    // The offset in the part at which the seven characters of the escape begin, chosen around
    // 65536. From 65530 only the closing underscore lies past that point, from 65533 the cut falls
    // after "_x0", from 65535 after the first underscore, and from 65536 the whole escape lies
    // beyond it.
    for (const std::size_t before : {65530u, 65533u, 65535u, 65536u}) {
        const std::string head = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                                 "2006/main\"><si><t>";
        // The head is taken off the length, so that the offset is measured from the start of the
        // part and not from the start of the string.
        const std::string filler(before - head.size(), 'a');
        const std::string sst = head + filler + "_x0041_b</t></si></sst>";
        ZipBuilder fresh;
        fresh.add("[Content_Types].xml",
                  contentTypes("/xl/workbook.xml", "application/vnd.openxmlformats-"
                                                   "officedocument.spreadsheetml.sheet.main+xml"));
        fresh.add("xl/workbook.xml",
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                  " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships\"><sheets><sheet name=\"a\" sheetId=\"1\" r:id=\"rId1\"/>"
                  "</sheets></workbook>");
        fresh.add("xl/_rels/workbook.xml.rels",
                  relationships({{"worksheet", "s.xml"}, {"sharedStrings", "strings.xml"}}));
        fresh.add("xl/s.xml", sheetXml("<c r=\"A1\" t=\"s\"><v>0</v></c>"));
        // The relationship names strings.xml in the workbook's folder, so the part is found by its
        // relationship and not by the usual file name.
        fresh.add("xl/strings.xml", sst);
        // The escape must turn into one A, and the b shows that plain text goes on right after it,
        // with nothing lost or given twice.
        EXPECT_EQ(readZipText(fresh.bytes()), filler + "Ab\n") << before;
    }
}

// The root is "sld" for a slide and "notes" for its notes page. Both keep their shapes in the same
// tree, so one function writes either.
std::string slideXml(const std::string& shapes, const char* root = "sld")
{
    return std::string("<p:") + root +
           " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree>" +
           shapes + "</p:spTree></p:cSld></p:" + root + ">";
}

// The placeholder element says what part the shape plays on its page. An empty one makes an
// ordinary shape, whose text counts.
std::string shape(const std::string& placeholder, const std::string& text)
{
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"\"/><p:cNvSpPr/><p:nvPr>" + placeholder +
           "</p:nvPr></p:nvSpPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>" + text +
           "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// Slides come in the presentation's order, not their parts' names; each is followed by its
// notes, without the notes page's slide number and other furniture.
TEST(SlideText, SlidesInPresentationOrderEachWithItsNotes)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml",
            contentTypes("/ppt/presentation.xml", "application/vnd.openxmlformats-"
                                                  "officedocument.presentationml.presentation."
                                                  "main+xml"));
    // The list names rId2 before rId1, and ids follow the order of the relationships below, so
    // slide2.xml is shown first. Reading by part name or by relationship would give the slides the
    // wrong way round.
    zip.add("ppt/presentation.xml",
            "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/"
            "main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
            "<p:sldId id=\"257\" r:id=\"rId1\"/></p:sldIdLst></p:presentation>");
    zip.add("ppt/_rels/presentation.xml.rels",
            relationships({{"slide", "slides/slide1.xml"}, {"slide", "slides/slide2.xml"}}));
    zip.add("ppt/slides/slide1.xml", slideXml(shape("", "Second slide")));
    // On the slide itself the break inside the cell ends a line, and the text kept in the slide
    // number field counts, which gives "cell" and "2" on lines of their own.
    zip.add("ppt/slides/slide2.xml",
            slideXml(shape("<p:ph type=\"title\"/>", "First slide") +
                     "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr><a:tc><a:txBody>"
                     "<a:p><a:r><a:t>cell</a:t></a:r><a:br/><a:fld type=\"slidenum\">"
                     "<a:t>2</a:t></a:fld></a:p></a:txBody></a:tc></a:tr></a:tbl>"
                     "</a:graphicData></a:graphic></p:graphicFrame>"));
    // The path is taken from ppt/slides, so it leads to ppt/notesSlides/notesSlide9.xml. The 9
    // matches no slide's number: only this relationship ties the notes to their slide.
    zip.add("ppt/slides/_rels/slide2.xml.rels",
            relationships({{"notesSlide", "../notesSlides/notesSlide9.xml"}}));
    // Of the three shapes only the one with the body placeholder is the speaker's text. The texts
    // "image" and "1" must not appear in the result.
    zip.add("ppt/notesSlides/notesSlide9.xml",
            slideXml(shape("<p:ph type=\"sldImg\"/>", "image") +
                         shape("<p:ph type=\"body\" idx=\"1\"/>", "Speaker notes") +
                         shape("<p:ph type=\"sldNum\" idx=\"5\"/>", "1"),
                     "notes"));
    EXPECT_EQ(readZipText(zip.bytes()), "First slide\ncell\n2\nSpeaker notes\nSecond slide\n");
}

// The same rule in a presentation and a workbook.
TEST(AlternateContent, SlidesAndSheetsReadTheBranchTheyUnderstand)
{
    const std::string p14 =
        "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\"";
    // The slide is the same for every call but for the prefix its choice requires, so a difference
    // in the text can come from that alone.
    const auto slides = [&](const std::string& required) {
        ZipBuilder zip;
        zip.add("[Content_Types].xml", contentTypes("/ppt/presentation.xml", kSlidesMain));
        zip.add("ppt/presentation.xml",
                std::string("<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/"
                            "presentationml/2006/main\" xmlns:r=\"") +
                    kR +
                    "\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst>"
                    "</p:presentation>");
        zip.add("ppt/_rels/presentation.xml.rels", relationships({{"slide", "slides/s.xml"}}));
        zip.add("ppt/slides/s.xml",
                "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:mc=\"" +
                    std::string(kMc) + "\" " + p14 +
                    "><p:cSld><p:spTree><mc:AlternateContent><mc:Choice Requires=\"" + required +
                    "\">" + shape("", "choice") + "</mc:Choice><mc:Fallback>" +
                    shape("", "fallback") +
                    "</mc:Fallback></mc:AlternateContent></p:spTree></p:cSld></p:sld>");
        return readZipText(zip.bytes());
    };
    // The p14 prefix is declared, so the fallback is taken because its namespace is not understood
    // and not because the prefix is unknown. The drawing namespace behind "a" is one the reader
    // does understand, and there the choice wins.
    EXPECT_EQ(slides("p14"), "fallback\n");
    EXPECT_EQ(slides("a"), "choice\n");

    // Both branches fill the same cell, A1. Reading both would give two lines where the sheet
    // shows one.
    const auto cell = [](const std::string& text) {
        return "<c r=\"A1\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    // Written out here because sheetXml leaves no room for more namespaces on the root. The
    // alternate content stands between the row and its cells, so the branch must be chosen before
    // a cell is begun.
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:mc=\"" +
        std::string(kMc) +
        "\" xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
        "<sheetData><row r=\"1\"><mc:AlternateContent><mc:Choice Requires=\"x14\">" +
        cell("choice") + "</mc:Choice><mc:Fallback>" + cell("fallback") +
        "</mc:Fallback></mc:AlternateContent></row></sheetData></worksheet>";
    EXPECT_EQ(readZipText(workbook({sheet}, "").bytes()), "fallback\n");
}

} // namespace
