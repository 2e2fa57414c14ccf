/*
 * Builds damaged, foreign and oversized office files in memory and checks how
 * documents::readOfficeZip refuses them. The helpers wrap body XML in a zip; a test then spoils an
 * entry or the markup and hands the bytes to the reader through a MemoryInput. outcomeOf turns
 * what the reader does into a string, so a table of cases can compare answers. The later tests use
 * StoppingSink, which throws from inside the reader's callbacks, to check that huge output comes
 * in bounded stretches and that the sink can end the reading.
 */
#include "documents/OfficeTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace {

using namespace documents::test;
namespace reasons = documents::reasons;

const std::string kParagraph = "<w:p><w:r><w:t>text</w:t></w:r></w:p>";

// The reason a reader gives for the bytes, or "not a document", or "read".
std::string outcomeOf(const std::string& bytes, std::string* text = nullptr)
{
    MemoryInput input(bytes);
    CollectingSink sink;
    try {
        documents::readOfficeZip(input, sink);
        return "read";
    } catch (const documents::DocumentError& e) {
        // The sink lives outside the try block, so what it took before the error can still be read
        // here. After a full read the caller's string is left untouched.
        if (text)
            *text = sink.collected();
        return e.reason().empty() ? "(no reason)" : e.reason();
    } catch (const documents::NotADocument&) {
        if (text)
            *text = sink.collected();
        return "not a document";
    }
}

std::string wordWithDocument(const std::string& documentXml)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml",
            contentTypes("/word/document.xml", "application/vnd.openxmlformats-officedocument."
                                               "wordprocessingml.document.main+xml"));
    zip.add("word/document.xml", documentXml);
    return zip.bytes();
}

std::string document(const std::string& body)
{
    return std::string("<w:document xmlns:w=\"") + kW + "\"><w:body>" + body +
           "</w:body></w:document>";
}

struct ErrorCase
{
    const char* what;
    std::string bytes;
    std::string outcome;
};

TEST(OfficeZipErrors, DamagedEncryptedAndForeignContainersAreToldApart)
{
    const std::string good = wordPackage(kParagraph).bytes();
    ZipBuilder badCrc = wordPackage(kParagraph);
    badCrc.last().crc ^= 1;
    ZipBuilder cutEntry = wordPackage(kParagraph);
    cutEntry.last().stored.resize(cutEntry.last().stored.size() / 2);
    ZipBuilder corruptStream = wordPackage(kParagraph);
    // The low three bits of 0xFF mark a last deflate block of type 3, which is reserved, so
    // inflating fails at the first byte.
    corruptStream.last().stored[0] = '\xFF';
    ZipBuilder passworded = wordPackage(kParagraph);
    // Bit 0 of a zip entry's flags says it is encrypted. The data are not: the flag alone has to
    // bring the answer.
    passworded.last().flags |= 1;
    ZipBuilder unknownMethod = wordPackage(kParagraph);
    unknownMethod.last().method = 98; // PPMd

    ZipBuilder crowded = wordPackage(kParagraph);
    for (int i = 0; i < 70000; ++i)
        crowded.add("media/" + std::to_string(i), "", false);

    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<w:sdt><w:sdtContent>";
    // Entity b expands to 6 x 10 = 60 characters, so it is the declaration that must be refused
    // and not the size of what it yields.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE w:document ["
                               "<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>" +
                               document("<w:p><w:r><w:t>&b;</w:t></w:r></w:p>");

    // A part that is named but absent counts as damage, while a binary workbook is a known kind
    // that cannot be read. The cut of 60 bytes takes away the end record, which is at least 22
    // bytes long and closes the zip. The empty zip is just that record: 4 bytes of signature and
    // 18 zeros.
    const ErrorCase cases[] = {
        {"a sound document", good, "read"},
        {"a CRC that does not match", badCrc.bytes(), reasons::kDamaged},
        {"an entry cut short", cutEntry.bytes(), reasons::kDamaged},
        {"a corrupt deflate stream", corruptStream.bytes(), reasons::kDamaged},
        {"a file cut before its central directory", good.substr(0, good.size() - 60),
         reasons::kDamaged},
        {"an entry behind a zip password", passworded.bytes(), reasons::kEncrypted},
        {"more entries than any document has", crowded.bytes(), reasons::kUnreadable},
        {"a compression libzip does not know", unknownMethod.bytes(), reasons::kUnreadable},
        {"malformed XML", wordWithDocument(document("<w:p><w:r></w:p>")), reasons::kDamaged},
        {"a part cut in the middle of its XML",
         wordWithDocument(document(kParagraph).substr(0, 80)), reasons::kDamaged},
        {"entities declared in a DOCTYPE", wordWithDocument(laughs), reasons::kDamaged},
        {"an undeclared entity", wordWithDocument(document("<w:p><w:r><w:t>&x;</w:t></w:r></w:p>")),
         reasons::kDamaged},
        {"nesting no document has", wordWithDocument(document(deep)), reasons::kDamaged},
        {"a main part named but missing",
         ZipBuilder()
             .add("[Content_Types].xml",
                  contentTypes("/word/document.xml", "application/vnd.openxmlformats-"
                                                     "officedocument.wordprocessingml.document."
                                                     "main+xml"))
             .bytes(),
         reasons::kDamaged},
        {"a header named but missing",
         wordPackage(kParagraph)
             .add("word/_rels/document.xml.rels", relationships({{"header", "header1.xml"}}))
             .bytes(),
         reasons::kDamaged},
        {"a binary workbook",
         ZipBuilder()
             .add("[Content_Types].xml",
                  contentTypes("/xl/workbook.bin",
                               "application/vnd.ms-excel.sheet.binary.macroEnabled.main"))
             .add("xl/workbook.bin", "\x83\x01\x00")
             .bytes(),
         reasons::kUnreadable},
        {"a zip of pictures",
         ZipBuilder().add("a.png", "\x89PNG\r\n\x1A\n", false).add("b.jpg", "\xFF\xD8\xFF").bytes(),
         "not a document"},
        {"a package of another kind",
         ZipBuilder()
             .add("[Content_Types].xml",
                  contentTypes("/visio/document.xml", "application/vnd.ms-visio.drawing.main+xml"))
             .add("visio/document.xml", "<VisioDocument/>")
             .bytes(),
         "not a document"},
        {"an empty zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "not a document"},
    };
    for (const ErrorCase& c : cases) {
        std::string text;
        EXPECT_EQ(outcomeOf(c.bytes, &text), c.outcome) << c.what;
        // Text once handed to a sink is not taken back, so a container that turns out to be no
        // document must not have sent any. The string is fresh for each case, so nothing carries
        // over.
        if (c.outcome == "not a document") {
            EXPECT_EQ(text, "") << c.what << ": text given before the container was told";
        }
    }
}

TEST(OfficeZipErrors, StreamIsRefusedForItNeedsTheEndOfTheZip)
{
    MemoryInput input(wordPackage(kParagraph).bytes(), true);
    CollectingSink sink;
    try {
        documents::readOfficeZip(input, sink);
        FAIL() << "a zip was read from a stream";
    } catch (const documents::DocumentError& e) {
        EXPECT_EQ(e.reason(), reasons::kNeedsFile);
    }
}

// An error of the system while reading reaches the caller as it was thrown.
TEST(OfficeZipErrors, InputErrorsPassThroughUnchanged)
{
    // Only reads that start below byte 100 fail. The first entry of a zip normally begins at
    // offset 0, so fetching it meets the error even if the directory at the end was read without
    // trouble.
    class FailingInput : public MemoryInput
    {
    public:
        using MemoryInput::MemoryInput;
        std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
        {
            if (offset < 100)
                throw std::system_error(std::make_error_code(std::errc::io_error), "pread");
            return MemoryInput::readAt(offset, buffer, size);
        }
    };
    std::string body;
    for (int i = 0; i < 50; ++i)
        body += kParagraph;
    FailingInput input(wordPackage(body).bytes());
    CollectingSink sink;
    EXPECT_THROW(documents::readOfficeZip(input, sink), std::system_error);
}

// A sink that stops the reader the first time it is called, as a closed window does.
class StoppingSink : public CollectingSink
{
public:
    // Has no base class, so a handler for std::exception does not catch it, and it reaches the
    // test only if the reader lets it pass.
    struct Stop
    {
    };
    explicit StoppingSink(int progressCallsAllowed, bool stopInText = false)
        : m_allowed(progressCallsAllowed), m_stopInText(stopInText)
    {
    }
    void progress(std::int64_t done, std::int64_t total) override
    {
        // The base class records the call first, so the call that throws is counted too: with 200
        // allowed, the 201st throws and progressCalls() gives 201.
        CollectingSink::progress(done, total);
        m_textSinceProgress = 0;
        if (progressCalls() > m_allowed)
            throw Stop{};
    }
    void text(std::string_view utf8) override
    {
        if (m_stopInText)
            throw Stop{};
        CollectingSink::text(utf8);
        m_textSinceProgress += utf8.size();
        // Updated on each piece of text, not on progress, so a last stretch with no progress after
        // it counts as well.
        m_mostTextBetweenProgress = std::max(m_mostTextBetweenProgress, m_textSinceProgress);
    }
    std::size_t mostTextBetweenProgress() const { return m_mostTextBetweenProgress; }

private:
    int m_allowed;
    bool m_stopInText;
    std::size_t m_textSinceProgress = 0;
    std::size_t m_mostTextBetweenProgress = 0;
};

// Ten GiB of text inflated from a few MiB: read in stretches, with progress between them, and
// stopped at once by a sink that throws.
TEST(OfficeZipBomb, TextOfTenGibibytesIsPacedAndStopsWhenTheSinkSays)
{
    const std::string head =
        std::string("<w:document xmlns:w=\"") + kW + "\"><w:body><w:p><w:r><w:t>";
    // The word and its space take 11 bytes in UTF-8, so the loop stops at 5958 x 11 = 65538 bytes,
    // at the end of a word. Joined to itself the filler never splits a character, yet blocks of
    // 65536 bytes would.
    std::string filler;
    while (filler.size() < 64 * 1024)
        filler += "слово ";
    const std::string bytes = wordBomb(head, filler);
    ASSERT_LT(bytes.size(), 64u << 20);

    MemoryInput input(bytes);
    StoppingSink sink(200);
    EXPECT_THROW(documents::readOfficeZip(input, sink), StoppingSink::Stop);
    EXPECT_EQ(sink.progressCalls(), 201);
    // Bounds the pace from the other side: 4 MiB over at most 201 stretches is about 20 KiB each
    // on average, so progress may not come after every few words. The next check caps a stretch at
    // 128 KiB.
    EXPECT_GT(sink.collected().size(), 4u << 20);
    EXPECT_LE(sink.mostTextBetweenProgress(), 128u * 1024);
    EXPECT_EQ(sink.lastTotal(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_GT(sink.lastDone(), 0);
    EXPECT_LT(sink.lastDone(), static_cast<std::int64_t>(bytes.size()));
}

// A single tag that never ends would have the parser hold it whole: refused once it is longer
// than any document's.
TEST(OfficeZipBomb, EndlessTagIsRefusedBeforeItFillsMemory)
{
    const std::string head = std::string("<w:document xmlns:w=\"") + kW + "\"><w:body a=\"";
    const std::string bytes = wordBomb(head, std::string(64 * 1024, 'x'));
    MemoryInput input(bytes);
    // A million calls are far more than the test accepts, so Stop does not take the place of the
    // expected error; fewer than 1000 calls show that the refusal came early.
    StoppingSink sink(1000000);
    try {
        documents::readOfficeZip(input, sink);
        FAIL() << "an endless tag was read";
    } catch (const documents::DocumentError& e) {
        EXPECT_EQ(e.reason(), reasons::kDamaged);
    }
    EXPECT_LT(sink.progressCalls(), 1000);
}

// Repeated cells ask for far more text than their XML holds: that text too is paced.
TEST(OfficeZipBomb, RepeatedCellsArePacedAndStoppable)
{
    // 1048576 rows of 16384 cells are 2^34 cells; at 14 bytes a line that is 224 GiB of text from
    // a few hundred bytes of XML.
    std::string body = "<office:spreadsheet><table:table><table:table-row "
                       "table:number-rows-repeated=\"1048576\"><table:table-cell "
                       "office:value-type=\"string\" table:number-columns-repeated=\"16384\">"
                       "<text:p>repeated text</text:p></table:table-cell></table:table-row>"
                       "</table:table></office:spreadsheet>";
    ZipBuilder zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
    zip.add("content.xml",
            "<office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>" +
                body + "</office:body></office:document-content>");
    MemoryInput input(zip.bytes());
    StoppingSink sink(100);
    EXPECT_THROW(documents::readOfficeZip(input, sink), StoppingSink::Stop);
    EXPECT_EQ(sink.progressCalls(), 101);
    // One row alone is 16384 x 14 bytes = 224 KiB, so a limit of 64 KiB forces progress within a
    // row, not just between rows.
    EXPECT_LE(sink.mostTextBetweenProgress(), 64u * 1024);
    EXPECT_EQ(sink.collected().substr(0, 28), "repeated text\nrepeated text\n");
}

TEST(OfficeZipErrors, SinkThatThrowsFromTextStopsTheReader)
{
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += kParagraph;
    MemoryInput input(wordPackage(body).bytes());
    // With a million progress calls allowed, it is text() that throws, and it does so on its first
    // call.
    StoppingSink sink(1000000, true);
    EXPECT_THROW(documents::readOfficeZip(input, sink), StoppingSink::Stop);
}

} // namespace
