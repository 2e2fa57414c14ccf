// Documents counted by a whole run, as the window's runs count them: each against the count of
// the text it was made from, written to a plain text file and counted by the same run.
#include "count/CountRun.h"
#include "count/FakeWindow.h"
#include "count/TestSupport.h"
#include "documents/Document.h"
#include "documents/OfficeTestSupport.h"
#include "documents/PowerPointBuilder.h"
#include "documents/ZipBuilder.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Gives a fake window a file name, lets the count run read that file through the document hooks,
// and checks the lines left in the window's memo. A counted file leaves two lines, the file's name
// and its count, so a document is compared with its known text by the second line alone. A refused
// document leaves the reason and then the failure line. The fixture's helper makes a new window
// for each run, while the tests of messages and of closing build their own window to hook into it
// and read its records afterwards.
const count::Separators kComma{",", " "};
// The opening of a successful run's second memo line; the number follows it, so tests look for
// this only at the start of the line.
const std::string kFound = "Найдено символов: ";

std::string dataPath(const std::string& name)
{
    return std::string(QUORVIX_TEST_DATA) + "/" + name;
}

// The two hooks are what makes a run look for documents. Tests that need the plain text count of
// the same bytes pass a default RunIo without them.
count::RunIo readingDocuments()
{
    count::RunIo io;
    io.sniffDocument = documents::sniff;
    io.readDocument = documents::readDocument;
    return io;
}

class DocumentRun : public testing::Test
{
protected:
    // GoogleTest builds a new fixture object for every test, so files written here under fixed
    // names such as known.txt are not shared between tests.
    TempDir dir;
    FakeClipboard clipboard;

    FakeWindow fileWindow(const std::string& name, bool skipSpaces)
    {
        FakeWindow window;
        window.buffer = false;
        window.file = true;
        window.name = name;
        window.passSpace = skipSpaces;
        return window;
    }

    // Runs one count in a window of its own and returns its memo. The page and the bar are checked
    // here for successes and failures alike: either way the run must end on page 1 with the bar's
    // last position back at 0.
    std::vector<std::string> run(const std::string& name, bool skipSpaces,
                                 const count::RunIo& io = readingDocuments())
    {
        FakeWindow window = fileWindow(name, skipSpaces);
        count::runCount(window, clipboard, kComma, io);
        EXPECT_EQ(window.page, 1) << name;
        EXPECT_EQ(window.positions.back(), 0) << name;
        return window.memo;
    }
};

TEST_F(DocumentRun, EachFormatCountsAsThePlainTextItWasMadeFrom)
{
    const struct
    {
        const char* document;
        const char* text;
    } cases[] = {
        {"office/letter.docx", "office/letter-docx.txt"},
        {"office/letter.odt", "office/letter.txt"},
        {"office/letter.fodt", "office/letter.txt"},
        {"office/prices.xlsx", "office/prices.txt"},
        {"office/prices.ods", "office/prices.txt"},
        {"office/spaces.odt", "office/spaces.txt"},
        {"office/spaces.ods", "office/spaces.txt"},
        {"office/slides.pptx", "office/slides.txt"},
        {"office/slides.odp", "office/slides.txt"},
        {"word2003/letter.xml", "word2003/letter.txt"},
        {"word2003/features.xml", "word2003/features.txt"},
        {"rtf/letter.rtf", "rtf/letter.txt"},
        {"rtf/body.rtf", "rtf/body.txt"},
        {"doc/letter-ru.doc", "doc/letter-ru.txt"},
        {"doc/letter-en.doc", "doc/letter-en.txt"},
        // LibreOffice writes no cached result for the formula: its text is not in the file.
        {"ole/prices.xls", "ole/prices-xls.txt"},
        {"ole/slides.ppt", "office/slides.txt"},
        // A PDF holds no text of its own making: its text is what Poppler extracts.
        {"pdf/english.pdf", "pdf/english.pdftotext.txt"},
        {"pdf/russian.pdf", "pdf/russian.pdftotext.txt"},
    };
    for (const auto& c : cases) {
        const std::string document = dataPath(c.document);
        // The text a UTF-8 file of it holds, with its signature so that it is counted as
        // UTF-8 even where it holds no letter beyond ASCII.
        const std::string text =
            dir.write("known.txt", "\xEF\xBB\xBF" + documents::test::fileBytes(dataPath(c.text)));
        // Both settings are needed: a reader that loses or adds a space still agrees with the text
        // while spaces are skipped.
        for (const bool skip : {true, false}) {
            const std::vector<std::string> asText = run(text, skip);
            // An assertion rather than an expectation, because the next check indexes the second
            // line.
            ASSERT_EQ(asText.size(), 2u) << c.text;
            // The first line names the file and so must differ between the two runs; it is built
            // from the document's own path, and only the count line is taken from the text's run.
            EXPECT_EQ(run(document, skip),
                      (std::vector<std::string>{"Файл: " + document, asText[1]}))
                << c.document << (skip ? ", spaces skipped" : ", spaces counted");
        }
    }
}

TEST_F(DocumentRun, ADocumentThatCannotBeCountedSaysWhyBeforeTheFailure)
{
    const std::string docx = documents::test::fileBytes(dataPath("office/letter.docx"));
    const std::string rtf = documents::test::fileBytes(dataPath("rtf/letter.rtf"));
    const struct
    {
        const char* what;
        std::string file;
        // The whole memo, not a part of it: a file name or count line beside the reason would fail
        // the comparison.
        std::vector<std::string> report;
    } cases[] = {
        {"a password on a Word 97 document",
         dataPath("doc/protected.doc"),
         {documents::reasons::kEncrypted, "Ошибка !"}},
        {"a user password on a PDF",
         dataPath("pdf/locked.pdf"),
         {documents::reasons::kEncrypted, "Ошибка !"}},
        {"a password on an Excel 97 workbook",
         dir.write("locked.xls", documents::test::workbookFile(
                                     documents::test::biffBof() +
                                     documents::test::biffRecord(0x002F, std::string(54, '\x01')) +
                                     documents::test::biffEof())),
         {documents::reasons::kEncrypted, "Ошибка !"}},
        {"a password on a PowerPoint 97 presentation",
         dir.write("locked.ppt",
                   [] {
                       // The slide has text of its own, so the refusal has to come from the
                       // encrypted flag and not from an empty presentation.
                       documents::test::PptLayout layout;
                       layout.slides = {{{{u"secret"}}, {}, {}}};
                       layout.encrypted = true;
                       return documents::test::presentationFile(layout);
                   }()),
         {documents::reasons::kEncrypted, "Ошибка !"}},
        {"a zip cut short",
         dir.write("cut.docx", docx.substr(0, docx.size() / 2)),
         {documents::reasons::kDamaged, "Ошибка !"}},
        {"an RTF cut short",
         dir.write("cut.rtf", rtf.substr(0, rtf.size() / 2)),
         {documents::reasons::kDamaged, "Ошибка !"}},
        {"an RTF without its last brace",
         dir.write("open.rtf", rtf.substr(0, rtf.size() - 1)),
         {documents::reasons::kDamaged, "Ошибка !"}},
        {"a PDF of its header alone",
         dir.write("header.pdf", "%PDF-1.7\n"),
         {documents::reasons::kUnreadable, "Ошибка !"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.file, true), c.report) << c.what;
}

// A PDF whose header follows a line break counts as the PDF; a text whose line merely names the
// header counts as the text it is.
TEST_F(DocumentRun, APdfHeaderAfterOtherBytesIsAPdfWherePopplerOpensIt)
{
    const std::string pdf = documents::test::fileBytes(dataPath("pdf/english.pdf"));
    // Two bytes in front move the header off the start of the file, and every offset the PDF
    // records for its objects is then two short.
    const std::string shifted = dir.write("shifted.pdf", "\r\n" + pdf);
    EXPECT_EQ(
        run(shifted, false),
        (std::vector<std::string>{"Файл: " + shifted, run(dataPath("pdf/english.pdf"), false)[1]}));
    // Here the header's characters stand 20 bytes in, straight after a line break, much as in the
    // shifted PDF, but no PDF follows them.
    const std::string notes =
        dir.write("notes.txt", "Notes on the format\n%PDF-1.7 begins every such file.\n");
    count::RunIo textOnly;
    // Both runs name the same path, so the whole memos can be compared, file name included.
    EXPECT_EQ(run(notes, false), run(notes, false, textOnly));
}

// A zip of other files, a compound file of a message: counted as the bytes they are.
TEST_F(DocumentRun, AContainerOfNoDocumentIsCountedAsText)
{
    const std::string notOffice = dir.write(
        "pictures.zip",
        documents::test::ZipBuilder().add("a.png", "\x89PNG").add("notes.txt", "ab\ncd").bytes());
    const std::string message = dir.write(
        "message.msg", documents::test::compoundFile({{"__substg1.0_0037001F", "S\0u\0b\0"}}));
    for (const std::string& file : {message, notOffice}) {
        count::RunIo textOnly;
        // A default RunIo gives the plain text count of the same file, so no expected number has
        // to be written down for these bytes.
        EXPECT_EQ(run(file, true), run(file, true, textOnly)) << file;
    }
}

TEST_F(DocumentRun, AStreamIsReadWhereTheFormatAllowsIt)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no FIFO to name in a folder; the readers' own tests give RTF, "
                    "zip, compound and PDF files as streams from memory";
#else
    std::signal(SIGPIPE, SIG_IGN); // a refused stream's writer finds no reader
    const struct
    {
        const char* document;
        // Left empty for formats that can be read in order from a stream; otherwise it is the full
        // report of the refusal.
        std::vector<std::string> endOfReport;
    } cases[] = {
        {"rtf/body.rtf", {}},
        {"office/letter.fodt", {}},
        {"word2003/letter.xml", {}},
        {"office/letter.docx", {documents::reasons::kNeedsFile, "Ошибка !"}},
        {"doc/letter-en.doc", {documents::reasons::kNeedsFile, "Ошибка !"}},
        {"pdf/english.pdf", {documents::reasons::kNeedsFile, "Ошибка !"}},
    };
    for (const auto& c : cases) {
        const std::string bytes = documents::test::fileBytes(dataPath(c.document));
        // One name serves every case. The unlink clears the FIFO of the case before, since mkfifo
        // fails on a name that exists; in the first case there is nothing to remove and its result
        // is ignored.
        const std::string fifo = dir.path("fifo");
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing blocks until someone opens it for reading, so the writer
        // needs a thread beside the run. Closing the descriptor afterwards is what gives the
        // reader its end of file.
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            // A pipe may take fewer bytes than offered, so each write goes on from where the last
            // one stopped. With SIGPIPE ignored, a reader that has gone away shows as a failed
            // write and ends the loop.
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
        const std::vector<std::string> report = run(fifo, true);
        // Joined before any check, as the thread uses this round's bytes and name by reference and
        // a std::thread destroyed while joinable ends the program.
        writer.join();
        if (c.endOfReport.empty()) {
            const std::vector<std::string> fromFile = run(dataPath(c.document), true);
            EXPECT_EQ(report, (std::vector<std::string>{"Файл: " + fifo, fromFile[1]}))
                << c.document;
        } else {
            EXPECT_EQ(report, c.endOfReport) << c.document;
        }
    }
#endif
}

// Zero intervals take the clock out of the test, so the rounds of messages and bar positions seen
// do not hang on the machine's speed.
count::RunIo everyChunk()
{
    count::RunIo io = readingDocuments();
    io.tickInterval = std::chrono::nanoseconds(0);
    io.progressInterval = std::chrono::nanoseconds(0);
    return io;
}

// The window is handed its messages while a document is read, and the bar runs to the file's
// size whatever unit the reader counts in (pages here).
TEST_F(DocumentRun, AReaderKeepsTheWindowLiveAndTheBarOnTheFile)
{
    FakeWindow window = fileWindow(dataPath("pdf/english.pdf"), true);
    int rounds = 0;
    window.onMessages = [&rounds](FakeWindow&) { ++rounds; };
    count::runCount(window, clipboard, kComma, everyChunk());
    EXPECT_GE(rounds, 3) << "a round of messages at least every page";
    ASSERT_EQ(window.memo.size(), 2u);
    EXPECT_EQ(window.memo[1].rfind(kFound, 0), 0u);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(window.name));
    // Exactly one entry: the bar's maximum is set once, to the file's size in bytes, and never to
    // a number of pages.
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{size}));
    // The highest position is compared, not the last, because a finished run puts the bar back to
    // 0.
    EXPECT_EQ(*std::max_element(window.positions.begin(), window.positions.end()), size);
}

// Ten GiB of text inflated from a few MiB: the window stays live, and a close ends the run
// there rather than after minutes of unpacking.
TEST_F(DocumentRun, AZipBombKeepsTheWindowLiveAndACloseEndsIt)
{
    // The word with its space takes 11 bytes in UTF-8, so the loop stops at 5958 copies, 65538
    // bytes. Ending on a whole word means that fillers laid end to end split no two-byte letter.
    std::string filler;
    while (filler.size() < 64 * 1024)
        filler += "слово ";
    const std::string bomb =
        dir.write("bomb.docx",
                  documents::test::wordBomb(std::string("<w:document xmlns:w=\"") +
                                                documents::test::kW + "\"><w:body><w:p><w:r><w:t>",
                                            filler));
    FakeWindow window = fileWindow(bomb, true);
    int rounds = 0;
    window.onMessages = [&rounds](FakeWindow& w) {
        // The close arrives in the middle of the reading, at the hundredth round of messages, as
        // it would from a user.
        if (++rounds == 100)
            w.closing = true;
    };
    count::runCount(window, clipboard, kComma, everyChunk());
    // An exact count, since even one more round would mean that the reader carried on after the
    // close.
    EXPECT_EQ(rounds, 100) << "the run went on after the close";
    // A closed run leaves the failure line alone, with no reason before it and no partial count.
    EXPECT_EQ(window.memo, std::vector<std::string>{"Ошибка !"});
    EXPECT_EQ(window.positions.back(), 0);
}

} // namespace
