/*
 * Checks how OpenDocument text is read, both from flat XML and from a zipped package. The flat
 * cases wrap a fragment in a whole document with flat, run it through readFlat and compare the
 * collected text exactly, so each space and line break counts. The package tests build a zip
 * instead and go through readOfficeZip. The refusal tests expect an exception, and where they look
 * at the sink as well, it must have been given nothing.
 */
#include "documents/OfficeTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace documents::test;

// The second argument goes in front of office:body as it stands, so it may hold any elements that
// come before the body, ordinary styles as well as master styles. Neither argument is escaped:
// both must be well-formed XML that uses the prefixes of kOdfNamespaces.
std::string flat(const std::string& body, const std::string& masterStyles = "")
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document") +
           kOdfNamespaces + ">" + masterStyles + "<office:body>" + body +
           "</office:body></office:document>";
}

// An exception from the reader passes through to the test, so this serves only documents that are
// expected to be read.
std::string readFlat(const std::string& bytes, bool stream = false)
{
    MemoryInput input(bytes, stream);
    CollectingSink sink;
    documents::readFlatOdf(input, sink);
    return sink.collected();
}

struct OdfCase
{
    const char* what;
    std::string body;
    std::string text;
};

TEST(OdfText, GivesWhatAReaderSeesAndLeavesOutWhatIsNotShown)
{
    // The sheet case works out as two repeated rows of three repeated string cells, 2 x 3 = 6
    // lines of ab. The float cell gives none although it holds a text:p, and the 1048570 repeated
    // rows of 16384 empty cells add nothing. In the note case the note's paragraph breaks the line
    // it stands in, and the space in front of "More." goes because it then leads a line.
    const OdfCase cases[] = {
        {"white space collapses and leads no paragraph",
         "<office:text><text:p>  one \n\t two  </text:p><text:h>three</text:h></office:text>",
         "one two \nthree\n"},
        {"spaces, tabs and line breaks written as elements count",
         "<office:text><text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/> "
         "d<text:s/></text:p></office:text>",
         "a   b\tc\n d \n"},
        {"a long run of spaces is given in full",
         "<office:text><text:p>x<text:s text:c=\"100000\"/>y</text:p></office:text>",
         "x" + std::string(100000, ' ') + "y\n"},
        {"spans and links are text, comments are not",
         "<office:text><text:p>a <text:span>b</text:span> <text:a>c</text:a><office:annotation>"
         "<dc:creator>Ann</dc:creator><text:p>comment</text:p></office:annotation> "
         "d</text:p></office:text>",
         "a b c d\n"},
        {"a deleted change is left out",
         "<office:text><text:tracked-changes><text:changed-region text:id=\"c1\">"
         "<text:deletion><text:p>deleted</text:p></text:deletion></text:changed-region>"
         "</text:tracked-changes><text:p>kept<text:change text:change-id=\"c1\"/></text:p>"
         "</office:text>",
         "kept\n"},
        {"a note's text counts, its generated citation does not",
         "<office:text><text:p>Noted.<text:note><text:note-citation>1</text:note-citation>"
         "<text:note-body><text:p>The note.</text:p></text:note-body></text:note> "
         "More.</text:p></office:text>",
         "Noted.\nThe note.\nMore.\n"},
        {"a list label kept by the producer is not text",
         "<office:text><text:list><text:list-item><text:number>1.</text:number>"
         "<text:p>item</text:p></text:list-item></text:list></office:text>",
         "item\n"},
        {"an index template is not text, the index is",
         "<office:text><text:table-of-content><text:table-of-content-source>"
         "<text:index-title-template>Contents</text:index-title-template>"
         "</text:table-of-content-source><text:index-body><text:p>Chapter\t1</text:p>"
         "</text:index-body></text:table-of-content></office:text>",
         "Chapter 1\n"},
        {"a drawing's text counts, its title and description do not",
         "<office:drawing><draw:page><draw:frame><svg:title>title</svg:title>"
         "<svg:desc>description</svg:desc><draw:text-box><text:p>in the frame</text:p>"
         "</draw:text-box></draw:frame></draw:page></office:drawing>",
         "in the frame\n"},
        {"in a sheet only string cells count, each time it is repeated",
         "<office:spreadsheet><table:table><table:table-row table:number-rows-repeated=\"2\">"
         "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"3\">"
         "<text:p>ab</text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"float\" office:value=\"5\"><text:p>5</text:p>"
         "</table:table-cell><table:table-cell table:number-columns-repeated=\"1000\"/>"
         "</table:table-row><table:table-row table:number-rows-repeated=\"1048570\">"
         "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
         "</table:table></office:spreadsheet>",
         "ab\nab\nab\nab\nab\nab\n"},
        {"in a text document a number in a table is text",
         "<office:text><table:table><table:table-row><table:table-cell "
         "office:value-type=\"float\" office:value=\"5\"><text:p>5</text:p></table:table-cell>"
         "</table:table-row></table:table></office:text>",
         "5\n"},
    };
    for (const OdfCase& c : cases)
        EXPECT_EQ(readFlat(flat(c.body)), c.text) << c.what;
}

// OpenDocument collapses the white space of a paragraph's characters to one space, across
// the elements inside it, and leaves out one that leads the paragraph; LibreOffice keeps the
// one a paragraph ends with (it writes a last space so, and reads it back as one), and counts a
// space after text:s, text:tab or text:line-break. Each text is what LibreOffice 7.4's plain
// text export gives for the paragraph.
TEST(OdfText, CollapsesWhiteSpaceAsLibreOfficeReadsIt)
{
    // White space is followed across element borders: in "a <text:span> b" the space before the
    // span and the one inside it make one. A space from an element is counted apart from those in
    // the characters, so "a <text:s/>b" gives two. A paragraph of nothing but typed spaces gives
    // an empty line, since its one collapsed space would lead the paragraph.
    const struct
    {
        const char* paragraph;
        const char* text;
    } cases[] = {
        {"<text:p>a </text:p>", "a \n"},
        {"<text:h>a </text:h>", "a \n"},
        {"<text:p>a\n</text:p>", "a \n"},
        {"<text:p>a<text:span>b </text:span></text:p>", "ab \n"},
        {"<text:p>\u0412\u0432\u0435\u0434\u0438\u0442\u0435:<text:tab/>2w </text:p>",
         "\u0412\u0432\u0435\u0434\u0438\u0442\u0435:\t2w \n"},
        {"<text:p> a</text:p>", "a\n"},
        {"<text:p><text:span> a</text:span></text:p>", "a\n"},
        {"<text:p>  </text:p>", "\n"},
        {"<text:p> <text:s/>a</text:p>", " a\n"},
        {"<text:p><text:s/> </text:p>", "  \n"},
        {"<text:p>a  b</text:p>", "a b\n"},
        {"<text:p>a\n b\t\tc</text:p>", "a b c\n"},
        {"<text:p>a <text:span> b</text:span></text:p>", "a b\n"},
        {"<text:p>a<text:span> </text:span> b</text:p>", "a b\n"},
        {"<text:p>a <text:span/> b</text:p>", "a b\n"},
        {"<text:p>a <text:a> b</text:a></text:p>", "a b\n"},
        {"<text:p>a <text:bookmark text:name=\"x\"/> b</text:p>", "a b\n"},
        {"<text:p>a <text:s/>b</text:p>", "a  b\n"},
        {"<text:p>a<text:s/> b</text:p>", "a  b\n"},
        {"<text:p>a<text:s/></text:p>", "a \n"},
        {"<text:p>a<text:tab/> b</text:p>", "a\t b\n"},
        {"<text:p>a <text:tab/>b</text:p>", "a \tb\n"},
        {"<text:p><text:tab/> a</text:p>", "\t a\n"},
        {"<text:p>a <text:line-break/> b</text:p>", "a \n b\n"},
        {"<text:p>a<text:line-break/> b </text:p>", "a\n b \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readFlat(flat(std::string("<office:text>") + c.paragraph + "</office:text>")),
                  c.text)
            << c.paragraph;
    }
}

// The comparison is byte for byte, with no sorting or splitting into lines, because the spaces at
// the ends of the lines are what is being tested. The text document and the spreadsheet share one
// expected text.
TEST(OdfText, LibreOfficesDocumentsOfLinesEndingInSpacesGiveItsOwnExportsText)
{
    const auto data = [](const std::string& name) {
        return fileBytes(std::string(QUORVIX_TEST_DATA) + "/office/" + name);
    };
    EXPECT_EQ(readZipText(data("spaces.odt")), data("spaces.txt"));
    EXPECT_EQ(readZipText(data("spaces.ods")), data("spaces.txt"));
}

TEST(OdfText, MasterPageHeadersAndFootersCountTheirStylesDoNot)
{
    // The header and the left page's footer are different elements, and both must be taken. They
    // come out ahead of the body because a flat document is read in one pass and its styles stand
    // first.
    const std::string masters =
        "<office:master-styles><style:master-page style:name=\"Standard\">"
        "<style:header><text:p>Header</text:p></style:header>"
        "<style:footer-left><text:p>Left footer</text:p></style:footer-left>"
        "</style:master-page></office:master-styles>";
    // The same text:p element inside an ordinary style must give nothing: what counts is the
    // header or footer around a paragraph, not the paragraph alone.
    const std::string styles = "<office:styles><style:style style:name=\"x\">"
                               "<text:p>not in a header</text:p></style:style></office:styles>";
    EXPECT_EQ(readFlat(flat("<office:text><text:p>Body</text:p></office:text>", styles + masters)),
              "Header\nLeft footer\nBody\n");
}

TEST(OdfText, FlatDocumentIsReadFromAStreamAsFromAFile)
{
    // Twenty thousand paragraphs make a document of about half a megabyte, too long to be taken
    // for one small read.
    std::string body = "<office:text>";
    for (int i = 0; i < 20000; ++i)
        body += "<text:p>line " + std::to_string(i) + "</text:p>";
    body += "</office:text>";
    const std::string document = flat(body);
    const std::string fromFile = readFlat(document);
    // Looking at the first two lines, 2 x 7 = 14 characters, makes sure that the comparison below
    // is not between two empty texts.
    EXPECT_EQ(fromFile.substr(0, 14), "line 0\nline 1\n");
    EXPECT_EQ(readFlat(document, true), fromFile);
}

TEST(OdfText, XmlWhoseRootIsNotAnOpenDocumentIsNotADocument)
{
    // The root here is the one a package's content.xml has. Its namespaces and body are those of a
    // real document, so only the name of the root element can lead to the refusal.
    const std::string other = "<?xml version=\"1.0\"?><office:document-content" +
                              std::string(kOdfNamespaces) +
                              "><office:body><office:text><text:p>text</text:p></office:text>"
                              "</office:body></office:document-content>";
    MemoryInput input(other);
    CollectingSink sink;
    EXPECT_THROW(documents::readFlatOdf(input, sink), documents::NotADocument);
    // The refusal must come before any text is handed on, or a caller would keep part of something
    // that is not a document.
    EXPECT_EQ(sink.collected(), "");
}

TEST(OdfText, PackageReadsContentThenTheHeadersOfItsStyles)
{
    // A template's type is read like a document's. Here the body comes first and the header after
    // it, the other way round from a flat document, because the styles lie in a part of their own
    // that is read after content.xml.
    ZipBuilder zip = odfPackage("application/vnd.oasis.opendocument.text-template",
                                "<office:text><text:p>Body</text:p></office:text>");
    zip.add("styles.xml", "<office:document-styles" + std::string(kOdfNamespaces) +
                              "><office:master-styles><style:master-page>"
                              "<style:header-first><text:p>First header</text:p>"
                              "</style:header-first></style:master-page></office:master-styles>"
                              "</office:document-styles>");
    EXPECT_EQ(readZipText(zip.bytes()), "Body\nFirst header\n");
}

TEST(OdfText, PackageOfAnotherKindIsNotADocument)
{
    // The last type begins with the whole name of the text document type and goes on, so a
    // comparison of the beginning alone would wrongly accept it. The content is readable in each
    // case, which leaves the type as the only ground for refusal.
    for (const char* type :
         {"application/vnd.oasis.opendocument.formula", "application/vnd.oasis.opendocument.base",
          "application/epub+zip", "application/vnd.oasis.opendocument.textual"}) {
        MemoryInput input(
            odfPackage(type, "<office:text><text:p>Body</text:p></office:text>").bytes());
        CollectingSink sink;
        EXPECT_THROW(documents::readOfficeZip(input, sink), documents::NotADocument) << type;
        EXPECT_EQ(sink.collected(), "") << type;
    }
}

TEST(OdfText, EncryptedPackageIsRefusedBeforeItsContent)
{
    const std::string manifest =
        "<manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">"
        "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/>"
        "</manifest:file-entry></manifest:manifest>";
    ZipBuilder zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.text", false);
    zip.add("META-INF/manifest.xml", manifest);
    // These bytes are not XML, so reading them would fail in some other way. Getting kEncrypted
    // shows that the manifest was looked at first.
    zip.add("content.xml", "\x93\x11 encrypted bytes, not XML");
    MemoryInput input(zip.bytes());
    CollectingSink sink;
    try {
        documents::readOfficeZip(input, sink);
        // Reached only when nothing was thrown. An exception that is not a DocumentError is not
        // caught below and fails the test too.
        FAIL() << "an encrypted document was read";
    } catch (const documents::DocumentError& e) {
        EXPECT_EQ(e.reason(), documents::reasons::kEncrypted);
    }
}

} // namespace
