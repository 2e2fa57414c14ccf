#include "documents/Pdf.h"

#include "DocumentTestSupport.h"
#include "PdfBuilder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using documents::DocumentError;
using documents::readPdf;
using documents::test::CollectingSink;
using documents::test::countOf;
using documents::test::fileBytes;
using documents::test::FileInput;
using documents::test::MemoryInput;
using documents::test::pdfOfPages;
using documents::test::TemporaryFileInput;
namespace reasons = documents::reasons;

std::string dataPath(const std::string& name)
{
    return std::string(QUORVIX_TEST_DATA) + "/pdf/" + name;
}

FileInput fixture(const std::string& name)
{
    return FileInput(dataPath(name));
}

// Bytes built by a test, in a file Poppler can open by its name.
TemporaryFileInput inMemoryFile(const std::string& bytes)
{
    return TemporaryFileInput(bytes);
}

std::string withoutLineBreaks(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    return text;
}

struct Fixture
{
    const char* pdf;
    const char* pdftotext;
    // The text the pages were set from. Lines wrap on the page, so it is compared only by its
    // counts without spaces.
    const char* source;
    int pages;
};

TEST(PdfReader, GivesTheTextPdftotextExtractsFromEachFixturePageByPage)
{
    const Fixture fixtures[] = {
        {"english.pdf", "english.pdftotext.txt", "english.txt", 3},
        {"russian.pdf", "russian.pdftotext.txt", "russian.txt", 2},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.pdf);
        FileInput input = fixture(f.pdf);
        CollectingSink sink;
        readPdf(input, sink);

        const std::string extracted = fileBytes(dataPath(f.pdftotext));
        const std::string source = fileBytes(dataPath(f.source));
        for (const bool skipSpaces : {false, true})
            EXPECT_EQ(countOf(sink.collected(), skipSpaces), countOf(extracted, skipSpaces))
                << "skipping spaces " << skipSpaces;
        // The same characters in the same order; only where lines and pages break may differ.
        EXPECT_EQ(withoutLineBreaks(sink.collected()), withoutLineBreaks(extracted));
        // A line wrapped on the page loses the space it wrapped at, nothing else.
        EXPECT_EQ(countOf(sink.collected(), true), countOf(source, true));
        EXPECT_EQ(sink.lastDone(), f.pages);
        EXPECT_EQ(sink.lastTotal(), f.pages);
    }
}

TEST(PdfReader, JoinsPagesByALineBreakAndDropsPopplersFormFeeds)
{
    TemporaryFileInput input =
        inMemoryFile(pdfOfPages({{"First page"}, {"Second", "page"}, {}, {"Last"}}));
    CollectingSink sink;
    readPdf(input, sink);
    // Poppler ends a page's last block with an empty line; an empty page gives nothing.
    EXPECT_EQ(sink.collected(), "First page\n\n\nSecond\npage\n\n\n\nLast\n\n");
}

// Poppler finds the header within the first 1,024 bytes, and reads what follows it as the PDF.
TEST(PdfReader, ReadsADocumentWhoseHeaderFollowsOtherBytes)
{
    const std::string pdf = pdfOfPages({{"Some text"}});
    const std::string prefixes[] = {
        "\n",
        "\r\n",
        "  ",
        "\xEF\xBB\xBF",
        "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = PDF\r\n",
        std::string("\0\x08Report.pdf", 12) + std::string(116, '\0'),
        std::string(1000, '\n'),
    };
    for (const std::string& prefix : prefixes) {
        const std::string bytes = prefix + pdf;
        EXPECT_EQ(documents::sniff({reinterpret_cast<const unsigned char*>(bytes.data()),
                                    std::min(bytes.size(), documents::kSniffSize)}),
                  documents::Kind::Pdf)
            << prefix.size() << " bytes before";
        TemporaryFileInput input = inMemoryFile(bytes);
        CollectingSink sink;
        readPdf(input, sink);
        EXPECT_EQ(withoutLineBreaks(sink.collected()), "Some text")
            << prefix.size() << " bytes before";
    }
}

// A text whose line names the header: no PDF, as Poppler finds none there.
TEST(PdfReader, ATextWithAHeaderLineFurtherInIsNotAPdf)
{
    for (const std::string text : {"Notes on the format:\n%PDF-1.7 begins every file.\n",
                                   "\xEF\xBB\xBF%PDF-1.4\n1 0 obj\n<< >>\nendobj\n%%EOF\n"}) {
        TemporaryFileInput input = inMemoryFile(text);
        CollectingSink sink;
        testing::internal::CaptureStderr();
        EXPECT_THROW(readPdf(input, sink), documents::NotADocument) << text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
        EXPECT_EQ(sink.collected(), "") << text;
    }
}

// Progress after each page in pages, and text in stretches, never more than 64 KiB between two
// progress calls even when one page holds more.
class RecordingSink : public documents::TextSink
{
public:
    void text(std::string_view utf8) override
    {
        collected += utf8;
        sinceProgress += utf8.size();
        longestStretch = std::max(longestStretch, utf8.size());
        // Updated here and not in progress(), so that text given out after the last progress call
        // is measured as well.
        mostBetweenProgress = std::max(mostBetweenProgress, sinceProgress);
        ++textCalls;
    }
    void progress(std::int64_t done, std::int64_t total) override
    {
        steps.push_back({done, total});
        sinceProgress = 0;
    }

    std::string collected;
    std::vector<std::pair<std::int64_t, std::int64_t>> steps;
    std::size_t sinceProgress = 0;
    std::size_t longestStretch = 0;
    std::size_t mostBetweenProgress = 0;
    int textCalls = 0;
};

TEST(PdfReader, ReportsProgressInPagesAndGivesAFullPageInBoundedStretches)
{
    std::vector<std::string> crowded;
    const std::string line = "abcdefghij klmnopqrst uvwxyzABCD EFGHIJKLMN OPQRSTUVWX YZ01234567 "
                             "abcdefghij klmnopqrst uvwxyzABCD EFGHIJKLMN OPQRSTUVWX YZ01234567";
    for (int i = 0; i < 700; ++i)
        crowded.push_back(line);
    TemporaryFileInput input = inMemoryFile(pdfOfPages({{"one"}, crowded, {"three"}}));
    RecordingSink sink;
    readPdf(input, sink);

    std::string expected = "one\n\n\n";
    for (const std::string& l : crowded)
        expected += l + "\n";
    expected += "\n\nthree\n\n";
    EXPECT_TRUE(sink.collected == expected) << "the crowded page's text differs";
    EXPECT_LE(sink.mostBetweenProgress, 64u * 1024) << "text given out without progress";
    EXPECT_GT(sink.textCalls, 1);
    EXPECT_LT(sink.textCalls, 100) << "text given out in small pieces";

    const std::vector<std::pair<std::int64_t, std::int64_t>> pageSteps = {
        {0, 3}, {1, 3}, {2, 3}, {3, 3}};
    std::vector<std::pair<std::int64_t, std::int64_t>> distinct = sink.steps;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct, pageSteps);
}

// The descriptors the process has open, as Linux lists them. Windows lists none (and under Wine
// the list is the emulator's own, which its threads change): there the file's removal checks.
std::optional<std::size_t> openDescriptors()
{
#if defined(_WIN32)
    return std::nullopt;
#else
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
#endif
}

// Has no base class, so a handler for std::exception does not match it: the reader has to let a
// foreign exception through as it is.
struct Closed
{
};

// Stops the reader, as a window closed by the user does, at its n-th call of one kind.
class StoppingSink : public RecordingSink
{
public:
    StoppingSink(bool inText, int at) : m_inText(inText), m_at(at) {}
    void text(std::string_view utf8) override
    {
        ++m_calls;
        // The short circuit keeps m_seen to calls of the chosen kind: with inText true and at 3,
        // progress calls pass freely and the third text call throws. The throw comes before the
        // base class records anything, so that call is in m_calls but in neither steps nor
        // textCalls.
        if (m_inText && ++m_seen == m_at)
            throw Closed{};
        RecordingSink::text(utf8);
    }
    void progress(std::int64_t done, std::int64_t total) override
    {
        ++m_calls;
        if (!m_inText && ++m_seen == m_at)
            throw Closed{};
        RecordingSink::progress(done, total);
    }
    int calls() const { return m_calls; }

private:
    bool m_inText;
    int m_at;
    int m_seen = 0;
    int m_calls = 0;
};

TEST(PdfReader, AThrowingSinkStopsItAndEverythingItOpenedIsReleased)
{
    std::vector<std::string> crowded(700, std::string(100, 'x'));
    const std::string bytes = pdfOfPages({{"one"}, crowded, {"three"}});
    struct Case
    {
        const char* what;
        bool inText;
        int at;
    };
    const Case cases[] = {
        {"the progress after opening", false, 1},
        {"the progress after the first page", false, 2},
        {"the first stretch of text", true, 1},
        {"a later stretch of the crowded page", true, 3},
    };
    for (const Case& c : cases) {
        TemporaryFileInput input = inMemoryFile(bytes);
        const std::optional<std::size_t> before = openDescriptors();
        StoppingSink sink(c.inText, c.at);
        EXPECT_THROW(readPdf(input, sink), Closed) << c.what;
        if (before) {
            EXPECT_EQ(openDescriptors(), before) << c.what << ": a descriptor was left open";
        }
        // Windows removes no file that a handle holds open.
        EXPECT_TRUE(input.remove()) << c.what << ": the file was left open";
        // Every call but the one that threw went through.
        EXPECT_EQ(sink.calls(), static_cast<int>(sink.steps.size()) + sink.textCalls + 1)
            << c.what << ": called again after it threw";
    }
}

TEST(PdfReader, ReadsADocumentWithOnlyAnOwnerPasswordAndRefusesOneWithAUserPassword)
{
    FileInput plain = fixture("english.pdf");
    CollectingSink plainSink;
    readPdf(plain, plainSink);

    FileInput ownerOnly = fixture("owner-only.pdf");
    CollectingSink ownerOnlySink;
    readPdf(ownerOnly, ownerOnlySink);
    EXPECT_EQ(ownerOnlySink.collected(), plainSink.collected());

    FileInput locked = fixture("locked.pdf");
    CollectingSink lockedSink;
    try {
        readPdf(locked, lockedSink);
        ADD_FAILURE() << "a PDF locked by a user password was read";
    } catch (const DocumentError& e) {
        EXPECT_STREQ(e.reason().c_str(), reasons::kEncrypted);
    }
    EXPECT_EQ(lockedSink.collected(), "");
}

TEST(PdfReader, NeedsAFileOrAllItsBytesNotAStream)
{
    MemoryInput stream(fileBytes(dataPath("english.pdf")), true);
    CollectingSink streamed;
    try {
        readPdf(stream, streamed);
        ADD_FAILURE() << "a stream was read";
    } catch (const DocumentError& e) {
        EXPECT_STREQ(e.reason().c_str(), reasons::kNeedsFile);
    }
    EXPECT_EQ(streamed.progressCalls(), 0);

    // Bytes with no name to open them by, as an archive's entry gives them, read as the file.
    MemoryInput bytes(fileBytes(dataPath("english.pdf")), false);
    CollectingSink fromMemory;
    readPdf(bytes, fromMemory);
    FileInput file = fixture("english.pdf");
    CollectingSink fromFile;
    readPdf(file, fromFile);
    EXPECT_FALSE(fromFile.collected().empty());
    EXPECT_EQ(fromMemory.collected(), fromFile.collected());
    EXPECT_EQ(fromMemory.lastDone(), 3);
}

TEST(PdfReader, ADocumentPopplerCannotOpenIsUnreadableAndNothingIsPrinted)
{
    const std::string built = pdfOfPages({{"Some text"}});
    const std::string made = fileBytes(dataPath("english.pdf"));
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a header alone", "%PDF-1.7\n"},
        {"a header and noise", "%PDF-1.4\n" + std::string(3000, '\x93') + "\n%%EOF\n"},
        {"no catalog", "%PDF-1.4\n1 0 obj\n<< /Type /Font >>\nendobj\ntrailer\n<< /Size 2 >>\n"
                       "%%EOF\n"},
        {"cut inside its objects", built.substr(0, 60)},
        // The cross-reference table and the trailer are at the end of the file.
        {"cut at its half", made.substr(0, made.size() / 2)},
        {"cut 2 KB before its end", made.substr(0, made.size() - 2000)},
    };
    for (const Case& c : cases) {
        TemporaryFileInput input = inMemoryFile(c.bytes);
        CollectingSink sink;
        testing::internal::CaptureStderr();
        try {
            readPdf(input, sink);
            ADD_FAILURE() << c.what << " was read: " << sink.collected();
        } catch (const DocumentError& e) {
            EXPECT_STREQ(e.reason().c_str(), reasons::kUnreadable) << c.what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(sink.collected(), "") << c.what;
    }
}

// A file named by a path that no longer opens: removed between the first look and the reading.
class VanishedInput : public MemoryInput
{
public:
    VanishedInput() : MemoryInput("%PDF-1.7\n") {}
    // Only the path differs from a plain MemoryInput. Its directories do not exist either, so
    // opening it fails.
    std::string path() const override { return "/nonexistent/quorvix/gone.pdf"; }
};

TEST(PdfReader, AFileThatNoLongerOpensIsUnreadableAndNothingIsPrinted)
{
    VanishedInput input;
    CollectingSink sink;
    testing::internal::CaptureStderr();
    try {
        readPdf(input, sink);
        ADD_FAILURE() << "a file that does not open was read";
    } catch (const DocumentError& e) {
        EXPECT_STREQ(e.reason().c_str(), reasons::kUnreadable);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PdfReader, ADamagedPageGivesWhatPopplerReadsOfItAndTheOtherPagesFollowSilently)
{
    std::string bytes = pdfOfPages({{"First"}, {"Second", "Third"}, {"Fourth"}});
    const std::string intact = "(Second) Tj";
    bytes.replace(bytes.find(intact), intact.size(), "[Second  Tj");
    TemporaryFileInput input = inMemoryFile(bytes);
    CollectingSink sink;
    testing::internal::CaptureStderr();
    readPdf(input, sink);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The array left open swallows the rest of its page.
    EXPECT_EQ(sink.collected(), "First\n\n\n\nFourth\n\n");
}

} // namespace
