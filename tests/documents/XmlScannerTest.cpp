/*
 * Parses the same XML with the scanner and with Expat alone and compares the two event logs as
 * text. Expat's log, taken once in pieces of 64 KiB, is the reference; the scanner runs again for
 * each size in kPieces. Written samples, fixture files and packages built in memory all go through
 * this comparison, while malformed samples must come back as "damaged" from both. Expat's own
 * verdict is asserted before a sample is compared, because two refusals would otherwise count as
 * equal logs. One test uses a log written by hand instead, so it doesn't depend on Expat being
 * right.
 */
#include "documents/DocumentTestSupport.h"
#include "documents/OfficeTestSupport.h"
#include "documents/XmlEvents.h"
#include "documents/ZipContainer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using documents::test::Engine;
using documents::test::xmlEventsOf;

// Piece sizes that put a boundary inside every kind of token, and one that never cuts.
constexpr std::size_t kPieces[] = {1, 2, 3, 7, 13, 4093, 64 * 1024};

// Where two logs part, and a little of each from there: a long part's whole log would bury it.
std::string firstDifference(const std::string& got, const std::string& expected)
{
    // The four-iterator mismatch stops at the end of the shorter log, so when one log is the start
    // of the other, the position is the shorter one's length.
    const auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
        got.begin());
    // The test against 80 keeps the unsigned subtraction from wrapping. The start never passes the
    // end of either log, so substr cannot throw: a difference at byte 200 shows bytes 120 to 319
    // of each, as far as they go.
    const std::size_t from = at < 80 ? 0 : at - 80;
    return "at byte " + std::to_string(at) + " the scanner gave\n" + got.substr(from, 200) +
           "\nand Expat\n" + expected.substr(from, 200);
}

// The scanner must give what Expat gives, however the part comes in.
void expectSameAsExpat(const std::string& xml, const std::string& what)
{
    // If Expat refuses the part this holds "damaged", and a scanner that refuses it too would
    // pass. Callers must first assert that Expat accepts it.
    const std::string expat = xmlEventsOf(xml, Engine::Expat, 64 * 1024);
    for (const std::size_t piece : kPieces) {
        const std::string scanned = xmlEventsOf(xml, Engine::Scanner, piece);
        // Comparing inside EXPECT_TRUE keeps both whole logs out of the failure message; only the
        // excerpt is printed, and it is worked out only on failure.
        EXPECT_TRUE(scanned == expat)
            << what << " in pieces of " << piece << ": " << firstDifference(scanned, expat);
    }
}

// Elements inside one another, so nested(2) is <a><a></a></a>. The tables use it on both sides of
// the depth limit: 4096 must be accepted and 4097 refused.
std::string nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

// Names run from n0 to n(count - 1), each with its number as value. The repeated n7 is a duplicate
// only when count is above 7.
std::string manyAttributes(int count, bool repeatOne)
{
    std::string xml = "<a";
    for (int i = 0; i < count; ++i)
        xml += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return xml + (repeatOne ? " n7=\"again\"/>" : "/>");
}

// Text long enough to cross the scanner's buffer several times, with references, line ends
// and characters of every length where the boundaries fall.
std::string longText()
{
    std::string xml = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                      "2006/main\"><w:body>";
    // Each paragraph takes about 144 bytes, so the whole comes to over 400 KB and even the 64 KiB
    // pieces cut it. The number grows from one digit to four, which shifts where the boundaries
    // fall in later paragraphs.
    for (int i = 0; i < 3000; ++i) {
        // The \r\n must give one line feed even when a boundary splits the pair, and the lone \r
        // before the number must give one too.
        xml += "<w:p><w:r><w:t xml:space=\"preserve\">Съешь же ещё этих мягких булок &amp; "
               "€ 𝄞 line\r\nend\r" +
               std::to_string(i) + "&#x44F;</w:t></w:r></w:p>";
    }
    return xml + "</w:body></w:document>";
}

TEST(XmlScanner, GivesTheEventsExpatGivesForWellFormedParts)
{
    // Some rows hinge on what is decoded before what. In the value of y, the tab and the literal
    // line ends become spaces while &#10; and &#13; keep their characters, giving 1, line feed, 2,
    // carriage return, then "3 4 5 6 7". The two adjoining CDATA sections yield "]]" and ">",
    // which join into a "]]>" that could not stand literally in text.
    const std::string wellFormed[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:p>x</w:p></w:document>",
        "<?xml version='1.0' encoding='utf-8'?><a/>",
        // A prefix redeclared inside, and back in the outer scope after it.
        "<p:a xmlns:p=\"urn:one\"><p:b xmlns:p=\"urn:two\" p:x=\"1\"/><p:c p:y=\"2\"/></p:a>",
        // The default namespace set, undeclared and restored; attributes never take it.
        "<a xmlns=\"urn:d\" x=\"1\"><b xmlns=\"\"><c/></b><d/></a>",
        "<a xmlns:p=\"urn:p\" p:x=\"1\" x=\"2\" xmlns=\"urn:p\"/>",
        // References and white space in attribute values.
        "<a x=\"&lt;&amp;&#65;&#x42;&quot;&apos;&gt;\" y=\"1&#10;2&#13;3\t4\r\n5\n6\r7\""
        " z='\"' w=\"'\" v=\"a>b\"/>",
        // References and line ends in character data.
        "<a>x&amp;y&#x10FFFF;&#1114111;\r\nz\rw&#13;&#9;</a>",
        "<a><![CDATA[<b>&amp;]]]]><![CDATA[>\r\n\r]]>after</a>",
        "<a><![CDATA[]]></a>",
        "<!--c--><?pi x?>\n<a><!-- - --><?p?><?q ?>t</a><!--e--><?r s?>\n ",
        "<a xml:space=\"preserve\" xml:lang=\"ru\"/>",
        "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"ru\"/>",
        "<ä:b xmlns:ä=\"urn:u\" x·=\"1\">Привет 𝄞 > ] ]] </ä:b>",
        "<a\n\tx\n=\n'1'\r\n/><!---->",
        "<a></a >",
        "<a.b-c_d x.y=\"\"/>",
        "  <a/>  \n",
        "<a>&#x00000041;&#0065;</a>",
        "<a>\x7F\xC2\x80\xEF\xBF\xBD\xEF\xB7\x90</a>",
        "<?xml-stylesheet href=\"x\"?><a/>",
        // What the scanner leaves to Expat: a DOCTYPE, a byte order mark, another encoding.
        "<!DOCTYPE a><a>x</a>",
        "\xEF\xBB\xBF<a>x</a>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>x</a>",
        "<?xml version=\"1.1\"?><a>x</a>",
        manyAttributes(40, false),
        nested(4096),
        longText(),
    };
    for (const std::string& xml : wellFormed) {
        // Only the start goes into messages, since nested(4096) alone is 28672 bytes.
        const std::string shown = xml.substr(0, 120);
        ASSERT_NE(xmlEventsOf(xml, Engine::Expat, 64 * 1024), "damaged") << shown;
        expectSameAsExpat(xml, shown);
    }
}

TEST(XmlScanner, RefusesAsDamagedWhatExpatRefuses)
{
    // Many rows sit just past a limit or hide their error. The bytes F4 90 80 80 would decode to
    // 0x110000, one above the last code point, and C0 AF is an overlong form of "/". The
    // attributes p:x and q:x clash only after their prefixes are resolved, as both stand for
    // urn:u.
    const std::string malformed[] = {
        "",
        "   ",
        "<a>",
        "<a></b>",
        "<a></a",
        "<a/><b/>",
        "text<a/>",
        "<a/>text",
        "<a/>&amp;",
        "<a/><!-- x",
        "<a>]]></a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a xmlns:p=\"urn:u\" xmlns:q=\"urn:u\" p:x=\"1\" q:x=\"2\"/>",
        "<a xmlns:p=\"urn:u\" xmlns:p=\"urn:v\"/>",
        "<p:a/>",
        "<a q:x=\"1\"/>",
        "<a><p:b xmlns:p=\"urn:u\"/><p:c/></a>",
        "<a x=1/>",
        "<a x=\"<\"/>",
        "<a x=\"1\"y=\"2\"/>",
        "<a x/>",
        "<a / >",
        "<a>&foo;</a>",
        "<a>&amp</a>",
        "<a x=\"&foo;\"/>",
        "<a>&#0;</a>",
        "<a>&#x;</a>",
        "<a>&#xD800;</a>",
        "<a>&#xFFFE;</a>",
        "<a>&#x110000;</a>",
        "<a>&#X41;</a>",
        "<a>&#1a;</a>",
        "<a>\x01</a>",
        "<a x=\"\x0B\"/>",
        "<a>\xC3</a>",
        "<a>\xC0\xAF</a>",
        "<a>\xE0\x80\xAF</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xEF\xBF\xBF</a>",
        "<a>\xF4\x90\x80\x80</a>",
        "<a>\xFF</a>",
        "<a><!-- -- --></a>",
        "<a><!-- \x02 --></a>",
        "<a><!- x --></a>",
        "<a><?xml version=\"1.0\"?></a>",
        "<a><?XmL x?></a>",
        "<a><?p:q x?></a>",
        "<a><?p\x01?></a>",
        "<a><![CDATA[x]></a>",
        "<a><![CDATA[\x01]]></a>",
        "<a><!DOCTYPE x></a>",
        "<a xmlns:p=\"\"/>",
        "<a xmlns:xmlns=\"urn:u\"/>",
        "<a xmlns:xml=\"urn:u\"/>",
        "<a xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>",
        "<a xmlns=\"http://www.w3.org/2000/xmlns/\"/>",
        "<xmlns:a/>",
        "<a:b:c xmlns:a=\"urn:u\"/>",
        "<a: xmlns:a=\"urn:u\"/>",
        "<:a/>",
        "<1a/>",
        "<a\xC3\x97/>", // U+00D7 in a name
        "<a\xF0\x9D\x84\x9E/>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
        " <?xml version=\"1.0\"?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
        manyAttributes(40, true),
        nested(4097),
    };
    for (const std::string& xml : malformed) {
        const std::string shown = xml.substr(0, 120);
        // A row that Expat accepts ends the test here. A DocumentError with another reason is
        // rethrown by xmlEventsOf and fails the test as well.
        ASSERT_EQ(xmlEventsOf(xml, Engine::Expat, 64 * 1024), "damaged") << shown;
        for (const std::size_t piece : kPieces) {
            // A failure here doesn't end the loop, so the messages show which piece sizes go
            // wrong.
            EXPECT_EQ(xmlEventsOf(xml, Engine::Scanner, piece), "damaged")
                << shown << " in pieces of " << piece;
        }
    }
}

// What the events hold, written out once, so that the comparison above rests on a log that
// says what XML means.
TEST(XmlScanner, DecodesReferencesAndNormalisesWhiteSpaceAsXmlSays)
{
    // The number before each brace is the namespace's enum value, 2 for this one and 0 for a name
    // in none, so renumbering that enum changes the expected text. In p:v the reference &#10;
    // survives as \x0A, while the tab and the \r\n each become one space. The xmlns declaration
    // isn't logged as an attribute.
    EXPECT_EQ(xmlEventsOf("<p:a xmlns:p=\"http://schemas.openxmlformats.org/wordprocessingml/"
                          "2006/main\" p:v=\"1&#10;2\t3\r\n4&amp;\">x&lt;\r\ny<b/></p:a>",
                          Engine::Scanner, 3),
              "<2{http://schemas.openxmlformats.org/wordprocessingml/2006/main}a "
              "2{http://schemas.openxmlformats.org/wordprocessingml/2006/main}v=\"1\\x0A2 3 4&\">\n"
              "\"x<\\x0Ay\"\n"
              "<0{}b>\n"
              "</0{}b>\n"
              "</2{http://schemas.openxmlformats.org/wordprocessingml/2006/main}a>\n");
}

std::vector<std::string> fixtureFiles()
{
    // Looks at the folder itself and not below it, in no fixed order. A missing folder throws,
    // which fails the test.
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(QUORVIX_TEST_DATA) + "/office")) {
        const std::string ext = entry.path().extension().string();
        // Whatever passes this filter must be a ZIP package or a whole XML document, because the
        // fixture test parses everything returned here.
        if (ext != ".txt" && ext != ".sh")
            files.push_back(entry.path().string());
    }
    return files;
}

void expectPartsOfZipSameAsExpat(const std::string& bytes, const std::string& what)
{
    documents::test::MemoryInput input(bytes);
    documents::ZipContainer zip(input);
    // Counts the parts compared, so that a package in which no name matches fails at the end
    // rather than passing unchecked.
    int parts = 0;
    for (std::uint64_t i = 0; i < zip.entries(); ++i) {
        const std::string name = zip.nameOf(i);
        if (!name.ends_with(".xml") && !name.ends_with(".rels"))
            continue;
        // The entry is read whole because it is parsed nine times: twice by Expat and once by the
        // scanner for each of the seven piece sizes.
        std::string part;
        const auto entry = zip.open(i);
        char buffer[4096];
        while (const std::size_t n = entry->next(buffer, sizeof buffer))
            part.append(buffer, n);
        // The assertion leaves only this function, so the caller goes on to its next file.
        ASSERT_NE(xmlEventsOf(part, Engine::Expat, 64 * 1024), "damaged") << what << name;
        expectSameAsExpat(part, what + ": " + name);
        ++parts;
    }
    EXPECT_GT(parts, 0) << what;
}

TEST(XmlScanner, GivesTheEventsExpatGivesForEveryPartOfTheFixtures)
{
    for (const std::string& file : fixtureFiles()) {
        const std::string bytes = documents::test::fileBytes(file);
        // ZIP files begin with "PK", and rfind from position 0 looks nowhere else. Anything else
        // is parsed as one XML document, so an empty file would be reported as damaged.
        if (bytes.rfind("PK", 0) == 0) {
            expectPartsOfZipSameAsExpat(bytes, file);
        } else {
            ASSERT_NE(xmlEventsOf(bytes, Engine::Expat, 64 * 1024), "damaged") << file;
            expectSameAsExpat(bytes, file);
        }
    }
}

TEST(XmlScanner, GivesTheEventsExpatGivesForThePackagesTheTestsBuild)
{
    using namespace documents::test;
    // The prefixes in this fragment must be declared by the document that wordPackage puts around
    // it, or Expat would refuse the part. The added .rels entry is compared too, as its ending
    // passes the filter.
    expectPartsOfZipSameAsExpat(
        wordPackage("<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t></w:r>"
                    "<mc:AlternateContent><mc:Choice Requires=\"w14\"><w:p/></mc:Choice>"
                    "</mc:AlternateContent></w:p>")
            .add("word/_rels/document.xml.rels", relationships({{"footer", "footer1.xml"}}))
            .bytes(),
        "word package");
    expectPartsOfZipSameAsExpat(
        odfPackage("application/vnd.oasis.opendocument.text",
                   "<office:text><text:p>a<text:s text:c=\"3\"/>b<text:tab/></text:p>"
                   "</office:text>")
            .bytes(),
        "OpenDocument package");
}

} // namespace
