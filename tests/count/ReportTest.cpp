/*
 * Runs counts against a fake window and clipboard and checks that the RunResult handed back,
 * rendered by reportLines, gives the same lines the window received. Each case is a setup callback
 * and the literal report it must lead to. The report is compared with the window's memo, the memo
 * with the rendered result, and the result's failed flag with whether the memo ends in the error
 * line.
 */
#include "count/Report.h"

#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"
#include "count/FileChoice.h"
#include "documents/Document.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Its decimal member is handed to reportLines as well, so prices come out with the same comma both
// ways, as in 0,1.
const count::Separators kComma{",", " "};

// A run, as a window sets it up: the result it gives must make the very lines the window got.
struct RunCase
{
    const char* what;
    // Runs after the fakes are built and before runCount, so it can change anything the run will
    // read.
    std::function<void(FakeWindow&, FakeClipboard&, count::RunIo&, TempDir&)> set;
    // "<dir>" stands for the temporary directory, whose path is known only at run time; the first
    // one in a line is replaced.
    Lines report;
};

TEST(RunResult, MakesTheLinesTheWindowWasGivenWhateverTheRunCameTo)
{
    const RunCase cases[] = {
        {"the clipboard, priced",
         [](FakeWindow& w, FakeClipboard& c, count::RunIo&, TempDir&) {
             // A price of 100 comes to 0,1 a character, which is a block of 1000, and the space in
             // "ab c" is left out: 3 characters at 0,1 make 0,3.
             w.price = "100";
             c.content = u"ab c";
         },
         {"Буфер обмена.", "Найдено символов: 3", "Стоимость одного символа: 0,1", "-----",
          "Итого: 0,3р"}},
        {"a clipboard with no text",
         [](FakeWindow&, FakeClipboard& c, count::RunIo&, TempDir&) {
             c.offersText = false;
             c.locked = true;
         },
         {"Буфер обмена.", "Не содержит текст.", "Ошибка !"}},
        {"one file",
         [](FakeWindow& w, FakeClipboard&, count::RunIo&, TempDir& dir) {
             w.buffer = false;
             w.file = true;
             w.name = dir.write("a.txt", "abc");
         },
         {"Файл: <dir>a.txt", "Найдено символов: 3"}},
        {"a missing file",
         [](FakeWindow& w, FakeClipboard&, count::RunIo&, TempDir& dir) {
             w.buffer = false;
             w.file = true;
             w.name = dir.path("missing.txt");
         },
         {"Ошибка !"}},
        {"a job with a missing file, and a binary one named outright (counted as text)",
         [](FakeWindow& w, FakeClipboard&, count::RunIo&, TempDir& dir) {
             w.buffer = false;
             w.file = true;
             w.price = "1";
             // The missing file has a line but adds to neither sum: 2 files, 2 + 3 = 5 characters,
             // 5 at 0,001 = 0,005. The length 3 keeps the NUL and what follows it in the string.
             w.name = count::fieldOfNames({dir.write("1.txt", "ab"), dir.path("gone.txt"),
                                           dir.write("bin", std::string("x\0y", 3))});
         },
         {"<dir>1.txt\t2", "<dir>gone.txt\tФайл не найден.", "<dir>bin\t3", "Файлов: 2",
          "Найдено символов: 5", "Стоимость одного символа: 0,001", "-----", "Итого: 0,005р",
          "Ошибка !"}},
        {"a price past the range",
         [](FakeWindow& w, FakeClipboard& c, count::RunIo&, TempDir&) {
             // With a block of 1 the price itself still prints, but 2000 times 1e4930 would be
             // 2e4933, and the error line stands where the total would.
             w.price = "1e4930";
             w.blockSize = "1";
             c.content = std::u16string(2000, u'x');
         },
         {"Буфер обмена.", "Найдено символов: 2000", "Стоимость одного символа: 1E4930", "-----",
          "Ошибка !"}},
        {"a document that says why it cannot be counted",
         [](FakeWindow& w, FakeClipboard&, count::RunIo& io, TempDir& dir) {
             w.buffer = false;
             w.file = true;
             w.name = dir.write("locked.pdf", "%PDF-1.7\n");
             // Both hooks ignore the bytes, so the case depends on no real PDF parsing, only on
             // how the thrown reason reaches the report.
             io.sniffDocument = [](std::span<const unsigned char>) { return documents::Kind::Pdf; };
             io.readDocument = [](documents::Kind, documents::Input&, documents::TextSink&) {
                 throw documents::DocumentError(documents::reasons::kEncrypted, "a password");
             };
         },
         {"Документ защищён паролем.", "Ошибка !"}},
    };
    for (const RunCase& c : cases) {
        TempDir dir;
        FakeWindow window;
        FakeClipboard clipboard;
        count::RunIo io;
        c.set(window, clipboard, io, dir);
        const count::RunResult result = count::runCount(window, clipboard, kComma, io);
        Lines expected;
        // Taken by value, as the cases are const and the placeholder is replaced in the copy.
        for (std::string line : c.report) {
            if (line.find("<dir>") != std::string::npos)
                line.replace(line.find("<dir>"), 5, dir.path(""));
            expected.push_back(line);
        }
        EXPECT_EQ(window.memo, expected) << c.what;
        EXPECT_EQ(count::reportLines(result, kComma.decimal), window.memo) << c.what;
        EXPECT_EQ(result.failed, window.memo.back() == count::lines::kError) << c.what;
    }
}

} // namespace
