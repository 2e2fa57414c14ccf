// A zip archive of texts and documents counted by whole runs, as a folder of the same files is:
// each archive made here byte by byte, and each entry held against the same bytes as a file.
#include "count/CountRun.h"
#include "count/FakeWindow.h"
#include "count/FileChoice.h"
#include "count/TestSupport.h"
#include "documents/Document.h"
#include "documents/DocumentTestSupport.h"
#include "documents/OfficeTestSupport.h"
#include "documents/ZipArchive.h"
#include "documents/ZipBuilder.h"
#include "platform/Folder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;
using documents::test::ZipBuilder;

const count::Separators kComma{",", " "};
const std::string kFiles = count::lines::kFiles;
const std::string kFound = count::lines::kFound;
const std::string kError = count::lines::kError;
const std::string kSkipped = count::lines::kSkipped;

count::RunIo readingArchives(unsigned processors = 0)
{
    count::RunIo io;
    io.sniffDocument = documents::sniff;
    io.readDocument = documents::readDocument;
    io.openArchive = documents::openZipArchive;
    io.processors = processors;
    io.tickInterval = std::chrono::nanoseconds(0);
    io.progressInterval = std::chrono::nanoseconds(0);
    return io;
}

std::string docx(const std::string& text)
{
    return documents::test::wordPackage("<w:p><w:r><w:t xml:space=\"preserve\">" + text +
                                        "</w:t></w:r></w:p>")
        .bytes();
}

class ArchiveJob : public testing::Test
{
protected:
    Lines run(const std::vector<std::string>& names, bool skipSpaces = true,
              const count::RunIo& io = readingArchives())
    {
        FakeWindow window;
        window.buffer = false;
        window.file = true;
        window.passSpace = skipSpaces;
        window.name = count::fieldOfNames(names);
        count::runCount(window, clipboard, kComma, io);
        EXPECT_EQ(window.positions.back(), 0);
        return window.memo;
    }

    // The report's lines up to the total, without the prices.
    Lines upToTotal(const std::vector<std::string>& names, bool skipSpaces = true,
                    const count::RunIo& io = readingArchives())
    {
        Lines memo = run(names, skipSpaces, io);
        const auto found = std::find_if(memo.begin(), memo.end(), [](const std::string& line) {
            return line.rfind(kFound, 0) == 0;
        });
        if (found != memo.end())
            memo.erase(found + 1, memo.end());
        return memo;
    }

    TempDir dir;
    FakeClipboard clipboard;
};

// The archive's files, and the same files in a folder: an entry counts as its file does.
TEST_F(ArchiveJob, EachEntryCountsAsTheSameFileInAFolderAndIsNamedBelowTheArchive)
{
    std::string longText;
    while (longText.size() < (3u << 20))
        longText += "Длинная глава, сжатая в архиве.\n";
    const std::string utf16("\xff\xfe"
                            "a\0 \0b\0",
                            8);
    const std::vector<std::pair<std::string, std::string>> files{
        {"ch1.docx", docx("Глава первая, в документе.")},
        {"sub/ch2.txt", "Вторая глава, текстом."},
        {"sub/long.txt", longText},
        {"utf16.txt", utf16},
        {"letter.odt", documents::test::odfPackage("application/vnd.oasis.opendocument.text",
                                                   "<office:body><office:text><text:p>Письмо "
                                                   "в OpenDocument</text:p></office:text>"
                                                   "</office:body>")
                           .bytes()},
        {"empty.txt", ""},
        // Poppler reads a PDF from memory when no file holds it.
        {"pages.pdf",
         documents::test::fileBytes(std::string(QUORVIX_TEST_DATA) + "/pdf/english.pdf")},
    };
    ZipBuilder zip;
    for (const auto& [name, bytes] : files) {
        zip.add(name, bytes);
        std::filesystem::create_directories(
            std::filesystem::path(dir.path("folder/" + name)).parent_path());
        dir.write("folder/" + name, bytes);
    }
    const std::string archive = dir.write("job.zip", zip.bytes());
    for (const unsigned processors : {1u, 2u}) {
        for (const bool skipSpaces : {true, false}) {
            Lines fromFolder =
                upToTotal({dir.path("folder")}, skipSpaces, readingArchives(processors));
            for (std::string& line : fromFolder)
                if (line.find('\t') != std::string::npos)
                    line = nativePath("job.zip/") + line;
            ASSERT_EQ(fromFolder.size(), files.size() + 2);
            EXPECT_EQ(upToTotal({archive}, skipSpaces, readingArchives(processors)), fromFolder)
                << processors << " processors, skip spaces " << skipSpaces;
        }
    }
    // Every line a count: the document's text, not its zip's bytes.
    EXPECT_EQ(upToTotal({archive}, false)[0], nativePath("job.zip/ch1.docx\t26"));
}

// What a folder leaves out, an archive leaves out too; what it skips has the same line.
TEST_F(ArchiveJob, HiddenNamesAndFoldersOwnEntriesAreLeftOutAndOtherFilesSkipped)
{
    ZipBuilder inner;
    inner.add("deep.txt", "глубоко");
    ZipBuilder zip;
    zip.add("sub/", "", false)
        .add(".DS_Store", std::string("\0\0\0\1Bud1", 8))
        .add("sub/.hidden/secret.txt", "не считать")
        .add("__MACOSX/sub/._a.txt", std::string("\0\5\26\7", 4))
        .add("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))
        .add("inner.zip", inner.bytes())
        .add("a.txt", "abc");
    const std::string archive = dir.write("mixed.zip", zip.bytes());
    EXPECT_EQ(upToTotal({archive}), (Lines{
                                        nativePath("mixed.zip/a.txt\t3"),
                                        nativePath("mixed.zip/inner.zip\t" +
                                                   std::string(count::lines::kArchiveInArchive)),
                                        nativePath("mixed.zip/picture.png\t" + kSkipped),
                                        kFiles + "1",
                                        kFound + "3",
                                    }));
}

// Path order, as a folder's: "a" and what lies in it come before "a-b.txt", which a plain
// byte order of the whole paths would put first ('-' is below '/'); the order the zip lists
// its entries in has no say.
TEST_F(ArchiveJob, EntriesComeInAFoldersPathOrderWhateverOrderTheZipHoldsThem)
{
    ZipBuilder zip;
    zip.add("b.txt", "b")
        .add("a-b.txt", "ab")
        .add("a/c.txt", "c")
        .add("B.txt", "B")
        .add("a/a.txt", "a");
    const std::string archive = dir.write("order.zip", zip.bytes());
    std::filesystem::create_directories(dir.path("order/a"));
    for (const char* name : {"b.txt", "a-b.txt", "a/c.txt", "B.txt", "a/a.txt"})
        dir.write(std::string("order/") + name, "x");
    Lines names;
    for (const std::string& line : upToTotal({dir.path("order")}))
        if (const auto tab = line.find('\t'); tab != std::string::npos)
            names.push_back(line.substr(0, tab));
    Lines archiveNames;
    for (const std::string& line : upToTotal({archive}))
        if (const auto tab = line.find('\t'); tab != std::string::npos)
            archiveNames.push_back(line.substr(0, tab));
    for (std::string& name : names)
        name = nativePath("order.zip/") + name;
    EXPECT_EQ(archiveNames, (Lines{nativePath("order.zip/B.txt"), nativePath("order.zip/a/a.txt"),
                                   nativePath("order.zip/a/c.txt"), nativePath("order.zip/a-b.txt"),
                                   nativePath("order.zip/b.txt")}));
    // A folder of Windows holds one of two names that differ in case alone: the first written.
    if (std::filesystem::equivalent(dir.path("order/b.txt"), dir.path("order/B.txt")))
        std::erase(archiveNames, nativePath("order.zip/B.txt"));
    EXPECT_EQ(archiveNames, names);
}

// An entry that cannot be read is counted as nothing, with its reason, and the total is not
// whole; the entries after it are counted still.
TEST_F(ArchiveJob, AnEntryThatCannotBeReadHasItsReasonAndTheReportEndsInError)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "Текст, который не прочесть. ";
    const auto entry = [](const std::string& name, const std::string& bytes, bool deflate) {
        return ZipBuilder().add(name, bytes, deflate).last();
    };
    const ZipBuilder::Entry plain = entry("2.txt", text, true);
    const struct
    {
        const char* what;
        ZipBuilder::Entry entry;
        const char* reason;
    } cases[] = {
        {"a wrong CRC",
         [&] {
             auto e = plain;
             e.crc ^= 1;
             return e;
         }(),
         documents::reasons::kDamaged},
        {"a deflated stream cut short",
         [&] {
             auto e = plain;
             e.stored.resize(e.stored.size() / 2);
             return e;
         }(),
         documents::reasons::kDamaged},
        {"an encrypted entry",
         [&] {
             auto e = plain;
             e.flags |= 1;
             return e;
         }(),
         documents::reasons::kEncrypted},
        {"a document cut short", entry("2.docx", docx(text).substr(0, 300), false),
         documents::reasons::kDamaged},
    };
    for (const auto& c : cases) {
        ZipBuilder zip;
        zip.add("1.txt", "один").addRaw(c.entry).add("3.txt", "три");
        const int before = openDescriptors();
        const Lines memo = run({dir.write("bad.zip", zip.bytes())});
        EXPECT_EQ(openDescriptors(), before) << c.what;
        ASSERT_GE(memo.size(), 6u) << c.what;
        EXPECT_EQ(memo[0], nativePath("bad.zip/1.txt\t4")) << c.what;
        EXPECT_EQ(memo[1], nativePath("bad.zip/" + c.entry.name + '\t' + c.reason)) << c.what;
        EXPECT_EQ(memo[2], nativePath("bad.zip/3.txt\t3")) << c.what;
        EXPECT_EQ(memo[3], kFiles + "2") << c.what;
        EXPECT_EQ(memo[4], kFound + "7") << c.what;
        EXPECT_EQ(memo.back(), kError) << c.what;
    }
}

// An archive expands wherever it is chosen: in a folder, among other names, alone. An office
// document's zip stays a document, and a zip that cannot be opened is a file that failed.
TEST_F(ArchiveJob, AnArchiveInAFolderOrAmongNamesExpandsAndAnOfficeZipStaysADocument)
{
    ZipBuilder zip;
    zip.add("ch1.txt", "один").add("sub/ch2.txt", "два");
    std::filesystem::create_directories(dir.path("folder"));
    const std::string archive = dir.write("folder/job.zip", zip.bytes());
    const std::string letter = dir.write("folder/letter.docx", docx("Письмо"));
    const std::string broken = dir.write("folder/broken.zip", zip.bytes().substr(0, 40));
    EXPECT_EQ(upToTotal({dir.path("folder")}),
              (Lines{
                  "broken.zip\t" + std::string(documents::reasons::kDamaged),
                  nativePath("job.zip/ch1.txt\t4"),
                  nativePath("job.zip/sub/ch2.txt\t3"),
                  "letter.docx\t6",
                  kFiles + "3",
                  kFound + "13",
              }));
    EXPECT_EQ(upToTotal({archive, letter}), (Lines{
                                                archive + nativePath("/ch1.txt\t4"),
                                                archive + nativePath("/sub/ch2.txt\t3"),
                                                letter + "\t6",
                                                kFiles + "3",
                                                kFound + "13",
                                            }));
    // Alone, the office document keeps its one file's report.
    EXPECT_EQ(upToTotal({letter}), (Lines{"Файл: " + letter, kFound + "6"}));
}

// A zip of nothing the program counts is a job whose every entry is skipped; one of no entries
// at all is a job of none.
TEST_F(ArchiveJob, AZipOfNothingToCountIsAJobOfSkippedEntries)
{
    ZipBuilder pictures;
    pictures.add("a.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))
        .add("b.bin", std::string(5000, '\0'));
    EXPECT_EQ(upToTotal({dir.write("pictures.zip", pictures.bytes())}),
              (Lines{nativePath("pictures.zip/a.png\t" + kSkipped),
                     nativePath("pictures.zip/b.bin\t" + kSkipped), kFiles + "0", kFound + "0"}));
    ZipBuilder folders;
    folders.add("only/", "", false).add("only/deeper/", "", false);
    EXPECT_EQ(upToTotal({dir.write("folders.zip", folders.bytes())}),
              (Lines{kFiles + "0", kFound + "0"}));
}

// A document entry is inflated into memory to be read; one that says it inflates past the memory
// it may take is refused before it is inflated.
TEST_F(ArchiveJob, ADocumentEntryPastTheMemoryItMayTakeIsRefused)
{
    ZipBuilder zip;
    zip.addRaw(documents::test::bomb("big.docx", "PK\x03\x04", std::string(1 << 20, 'x'),
                                     std::uint64_t{1} << 30));
    zip.add("small.txt", "ok");
    const Lines memo = run({dir.write("bomb.zip", zip.bytes())});
    ASSERT_GE(memo.size(), 3u);
    EXPECT_EQ(memo[0],
              nativePath("bomb.zip/big.docx\t" + std::string(documents::reasons::kUnreadable)));
    EXPECT_EQ(memo[1], nativePath("bomb.zip/small.txt\t2"));
    EXPECT_EQ(memo.back(), kError);
}

} // namespace
