/*
 * Feeds openings of files to documents::sniff and checks the Kind it tells for them. A single
 * table pairs a label, the first bytes and the expected kind, and one loop runs through it. Near
 * misses stand beside the true signatures, so a test that is too lax fails as surely as one that
 * is too strict. Two helpers build the longer XML openings, where the root element decides the
 * kind.
 */
#include "documents/Document.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using documents::Kind;

struct SniffCase
{
    const char* what;
    // A std::string rather than a C string, because a head built with a length can hold zero
    // bytes, as the zip header does.
    std::string head;
    Kind kind;
};

// The root comes with its opening bracket and without its closing one, since the attributes are
// appended to it. The same attributes can thus follow <office:document, which is flat ODF, or
// <office:document-content, which is not.
std::string flatOdf(const std::string& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root +
           " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\">";
}

// Whatever stands between the XML declaration and the root goes in the prolog, which may be empty.
// The namespace is bound to w whatever prefix the root has.
std::string wordXml(const std::string& prolog, const std::string& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + prolog + root +
           " xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
           "xml:space=\"preserve\"><w:body>";
}

const std::string kMso = "<?mso-application progid=\"Word.Document\"?>\n";

TEST(Sniff, TellsEachDocumentByItsFirstBytesAndLeavesAnythingElseText)
{
    // The two long runs of line feeds fix the limit on where a PDF header may start: offset 1018
    // is accepted and 1019 is not, though "%PDF-" at 1019 would still end within 1,024 bytes.
    const SniffCase cases[] = {
        {"zip local header", std::string("PK\x03\x04\x14\0\0\0", 8), Kind::Zip},
        {"empty zip (end record only)", std::string("PK\x05\x06", 4), Kind::Text},
        {"compound file", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", Kind::Ole2},
        {"compound file cut short", "\xD0\xCF\x11\xE0\xA1\xB1", Kind::Text},
        {"rtf", "{\\rtf1\\ansi\\ansicpg1251 hello}", Kind::Rtf},
        {"rtf-like text further in", " {\\rtf1}", Kind::Text},
        {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3", Kind::Pdf},
        {"pdf named in text", "see %PDF-1.7", Kind::Text},
        // Poppler looks for the header in the first 1,024 bytes.
        {"pdf after a line break", "\r\n%PDF-1.4\n", Kind::Pdf},
        {"pdf after blanks", " \t %PDF-1.4\n", Kind::Pdf},
        {"pdf after a UTF-8 mark", "\xEF\xBB\xBF%PDF-1.4\n", Kind::Pdf},
        {"pdf after a print job's header",
         "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = PDF\r\n%PDF-1.4\n", Kind::Pdf},
        {"pdf after a MacBinary header",
         std::string("\0\x08Report.pdf", 12) + std::string(116, '\0') + "%PDF-1.3\n", Kind::Pdf},
        {"pdf header where Poppler looks last", std::string(1018, '\n') + "%PDF-1.4", Kind::Pdf},
        {"pdf header past where Poppler looks", std::string(1019, '\n') + "%PDF-1.4", Kind::Text},
        {"pdf header named in a text's line", "Notes\nsee %PDF-1.7\n", Kind::Text},
        {"pdf header named after a UTF-8 mark", "\xEF\xBB\xBFsee %PDF-1.7\n", Kind::Text},
        {"pdf header after a UTF-8 mark further in", "a\n\xEF\xBB\xBF%PDF-1.7\n", Kind::Text},
        {"flat odt", flatOdf("<office:document"), Kind::FlatOdf},
        {"flat odt after a UTF-8 mark", "\xEF\xBB\xBF" + flatOdf("<office:document"),
         Kind::FlatOdf},
        {"word 2003 xml", wordXml(kMso, "<w:wordDocument"), Kind::WordXml},
        {"word 2003 xml without its instruction", wordXml("", "<w:wordDocument"), Kind::WordXml},
        {"word 2003 xml after a UTF-8 mark and a comment",
         "\xEF\xBB\xBF" + wordXml("<!-- <note> -->" + kMso, "<ns0:wordDocument"), Kind::WordXml},
        {"word 2003 namespace outside its root", wordXml(kMso, "<w:document"), Kind::Text},
        {"a wordDocument root in no Word 2003 namespace",
         "<?xml version=\"1.0\"?><wordDocument xmlns=\"urn:example\">", Kind::Text},
        {"other xml", "<?xml version=\"1.0\"?><note>hello</note>", Kind::Text},
        {"xhtml", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">",
         Kind::Text},
        {"office namespace outside its root", flatOdf("<office:document-content"), Kind::Text},
        {"html", "<!DOCTYPE html><html><body>PK</body></html>", Kind::Text},
        {"csv", "a,b,c\n1,2,3\n", Kind::Text},
        {"utf-16 text", "\xFF\xFEh\0i\0", Kind::Text},
        {"empty", "", Kind::Text},
    };
    for (const SniffCase& c : cases) {
        // The bytes are viewed as unsigned because sniff takes them so; no copy is made.
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.head.data());
        EXPECT_EQ(documents::sniff({bytes, c.head.size()}), c.kind) << c.what;
    }
}

} // namespace
