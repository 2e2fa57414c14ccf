/*
 * Runs whole jobs of several files or folders through runCount against a fake window, then checks
 * the report lines in its memo, the positions of its bar or the descriptors still open. The
 * fixture supplies the directory, the clipboard and a window with the names filled in, and a run
 * of one file alone serves as the reference for its count within a job. Tests steer a job through
 * the hooks in RunIo, which replace reads or document handling, and through window.onMessages,
 * which is called while the job runs and can change a file or close the window midway. Both have
 * to be set before runCount is called.
 */
#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"
#include "count/FileChoice.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

using count::runCount;
using Lines = std::vector<std::string>;

namespace {

const count::Separators kComma{",", " "};
// Kept as std::string so that counts can be joined on with + when the expected lines are built.
const std::string kFound = count::lines::kFound;
const std::string kFiles = count::lines::kFiles;
const std::string kError = count::lines::kError;

// With both intervals at zero no time has to pass between two rounds of messages or two moves of
// the bar, so tests that act in the middle of a job do not depend on the machine's speed.
count::RunIo everyStretch()
{
    count::RunIo io;
    io.tickInterval = std::chrono::nanoseconds(0);
    io.progressInterval = std::chrono::nanoseconds(0);
    return io;
}

class SeveralFiles : public testing::Test
{
protected:
    // Chooses files instead of the clipboard and packs all the names into the one name field, as
    // fieldOfNames writes them. Options such as price and passSpace keep the fake's defaults until
    // a test sets them.
    FakeWindow windowFor(const std::vector<std::string>& names)
    {
        FakeWindow window;
        window.buffer = false;
        window.file = true;
        window.name = count::fieldOfNames(names);
        return window;
    }

    // What a run of the file alone finds, from its last report line.
    std::string aloneCount(const std::string& name, bool skipSpaces = true)
    {
        // This run uses the default RunIo, not the caller's, so the reference stays the same
        // whatever processors or intervals the job under test is given.
        FakeWindow window = windowFor({name});
        window.passSpace = skipSpaces;
        runCount(window, clipboard, kComma);
        return window.reportedCount();
    }

    // The test framework builds a new fixture for each test, so files written here by one test are
    // never seen by another.
    TempDir dir;
    FakeClipboard clipboard;
};

TEST_F(SeveralFiles, EachFileHasItsLineAndTheTotalIsTheirSum)
{
    // Texts of each kind a file may hold: with two processors or more, short 8-bit texts are
    // read and tallied whole by the helper threads (one, or several side by side), a UTF-16
    // text and one too long for that are counted in their turn (the long one read by two
    // threads), and an end mark ends a text either way.
    std::string utf8;
    // One sentence is 48 bytes in UTF-8 (22 two-byte letters and 4 single bytes), so the text
    // comes to 1,920,000 bytes.
    for (int i = 0; i < 40000; ++i)
        utf8 += "Переводчик считает знаки. ";
    std::string longer;
    // 9 << 19 is 4,718,592 bytes, or 4.5 MiB; the loop adds whole lines, so the text ends at or
    // just past that.
    while (longer.size() < (9u << 19))
        longer += "Ещё одна строка длинного файла.\r\n";
    // The UTF-16 literal is split after \xfe because an "a" right behind it would be read as one
    // more hex digit. Its length is given as 8, a 2-byte mark and three 2-byte units, since the
    // NULs would otherwise cut it short.
    const std::vector<std::string> names{
        dir.write("ascii.txt", "one two\r\nthree"),
        dir.write("cp1251.txt", "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0"),
        dir.write("utf8 with spaces.txt", "\xef\xbb\xbf" + utf8),
        dir.write("utf16.txt", std::string("\xff\xfe"
                                           "a\0 \0b\0",
                                           8)),
        dir.write("empty.txt", ""),
        dir.write("end mark.txt", utf8 + "\x1a" + utf8),
        dir.write("longer.txt", longer + "\x1a tail"),
    };
    // The same report is expected for each number of processors: how the work is shared out must
    // change neither a count nor the order of the lines.
    for (const unsigned processors : {1u, 2u, 4u}) {
        for (const bool skipSpaces : {true, false}) {
            FakeWindow window = windowFor(names);
            window.passSpace = skipSpaces;
            // 2 for a block of 1 character makes the final sum exactly twice the total, a whole
            // number with no decimals to format.
            window.price = "2";
            window.blockSize = "1";
            count::RunIo io = everyStretch();
            io.processors = processors;
            runCount(window, clipboard, kComma, io);
            Lines expected;
            std::int64_t total = 0;
            for (const std::string& name : names) {
                const std::string alone = aloneCount(name, skipSpaces);
                expected.push_back(name + '\t' + alone);
                total += std::stoll(alone);
            }
            expected.push_back(kFiles + std::to_string(names.size()));
            expected.push_back(kFound + std::to_string(total));
            // The price lines follow the ones compared here, so the memo may be longer. If it were
            // shorter, the range taken below would run past its end, hence an assertion that stops
            // the test.
            ASSERT_GE(window.memo.size(), expected.size());
            ASSERT_EQ(Lines(window.memo.begin(), window.memo.begin() + expected.size()), expected)
                << processors << " processors, skip spaces " << skipSpaces;
            EXPECT_EQ(window.memo.back(), "Итого: " + std::to_string(2 * total) + "р");
            EXPECT_EQ(window.page, 1);
        }
    }
}

// The lines come as the files are counted, each time the bar moves, not all at the end.
TEST_F(SeveralFiles, TheReportShowsTheFilesCountedSoFarWhileTheJobRuns)
{
    std::vector<std::string> names;
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        names.push_back(dir.write(name, std::string(300000, 'a')));
    for (const unsigned processors : {1u, 2u, 4u}) {
        FakeWindow window = windowFor(names);
        std::vector<std::size_t> shown;
        // Notes how many lines the report has at each round of messages; a size of 1 or 2 proves
        // that a round came between the first file's line and the last's.
        window.onMessages = [&](FakeWindow& w) { shown.push_back(w.memo.size()); };
        count::RunIo io = everyStretch();
        io.processors = processors;
        runCount(window, clipboard, kComma, io);
        EXPECT_EQ(window.memo[2], names[2] + "\t300000");
        // Before the last file's line: a round with the first file's line and not the last's.
        EXPECT_NE(std::find_if(shown.begin(), shown.end(),
                               [](std::size_t n) { return n == 1 || n == 2; }),
                  shown.end())
            << processors << " processors";
    }
}

TEST_F(SeveralFiles, TheBarRunsOnceOverAllTheFilesSizes)
{
    const std::vector<std::string> names{dir.write("a.txt", std::string(200000, 'a')),
                                         dir.write("b.txt", std::string(300000, 'b'))};
    FakeWindow window = windowFor(names);
    runCount(window, clipboard, kComma, everyStretch());
    // The maximum is set once, to 200000 + 300000, and not anew for each file.
    EXPECT_EQ(window.maxima, (std::vector<std::int64_t>{500000}));
    ASSERT_GE(window.positions.size(), 3u);
    // The last position is the bar's return to 0 after the job, so it is left out of the check
    // that the bar never moves back; the one before it must be the full 500000.
    EXPECT_TRUE(std::is_sorted(window.positions.begin(), window.positions.end() - 1));
    EXPECT_EQ(window.positions[window.positions.size() - 2], 500000);
    EXPECT_EQ(window.positions.back(), 0);
}

TEST_F(SeveralFiles, AFolderCountsItsTextsAndDocumentsAndListsWhatItSkips)
{
    std::filesystem::create_directories(dir.path("job/sub"));
    dir.write("job/b.txt", "bbb");
    dir.write("job/sub/c.txt", "cc");
    // The 16 bytes are the PNG signature and the start of its first chunk. The length is spelled
    // out because of the NULs.
    dir.write("job/picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    dir.write("job/.notes.txt", "hidden text");
    // Named on its own, a file is counted whatever it holds, as it always was.
    const std::string binary = dir.write("named.bin", std::string("x\0y", 3));
    FakeWindow window = windowFor({dir.path("job"), binary});
    runCount(window, clipboard, kComma, everyStretch());
    // The picture has a line but is not among the 3 files counted, while the dot file has no line
    // at all. The sum is 3 + 2 and whatever the binary file gives alone.
    EXPECT_EQ(window.memo,
              (Lines{nativePath("job/b.txt\t3"),
                     nativePath("job/picture.png\t") + std::string(count::lines::kSkipped),
                     nativePath("job/sub/c.txt\t2"), binary + "\t" + aloneCount(binary),
                     kFiles + "3", kFound + std::to_string(5 + std::stoll(aloneCount(binary)))}));
}

// A read that fails for one file of the job, whichever descriptor it has.
count::RunIo failingReadsOf(const std::string& name, platform::Failure error)
{
    count::RunIo io = everyStretch();
    // The name and error are captured by value, since the hook is called after this function has
    // returned. Reads of other files go through to the real file.
    io.read = [name, error](const platform::File& file, void* buffer, std::size_t size,
                            std::int64_t offset) {
        if (file.name() == name)
            return platform::ReadResult{0, error};
        return file.read(buffer, size, offset);
    };
    return io;
}

struct Failure
{
    const char* what;
    // Makes the job's middle file fail; returns the run's system calls.
    std::function<count::RunIo(const std::string& middle, const std::string& folder)> make;
    // What must follow the tab on the middle file's line, where a count would otherwise stand.
    std::string reason;
};

TEST_F(SeveralFiles, AFileThatCannotBeReadSaysWhyTheOthersCountAndTheReportEndsInError)
{
    const std::vector<Failure> failures{
        {"a read error",
         [](const std::string& middle, const std::string&) {
             return failingReadsOf(middle, platform::Failure::Io);
         },
         count::lines::kUnreadableFile},
        {"no access",
         [](const std::string& middle, const std::string&) {
             return failingReadsOf(middle, platform::Failure::NoAccess);
         },
         count::lines::kNoAccess},
        {"removed before the run",
         [](const std::string& middle, const std::string&) {
             std::filesystem::remove(middle);
             return everyStretch();
         },
         count::lines::kNoSuchFile},
        {"a symbolic link loop",
         [](const std::string& middle, const std::string& folder) {
             // The file becomes a link to "loop", which links back to it, so following either
             // never reaches a file.
             std::filesystem::remove(middle);
             std::filesystem::create_symlink(folder + "/loop", middle);
             std::filesystem::create_symlink(middle, folder + "/loop");
             return everyStretch();
         },
         count::lines::kLinkLoop},
    };
    for (const Failure& f : failures) {
        if (f.reason == count::lines::kLinkLoop && !symlinksSupported())
            continue; // this system makes no symbolic links
        // A new directory for each case, because some cases remove or replace the middle file.
        const TempDir job;
        const std::vector<std::string> names{job.write("1.txt", "abc"), job.write("2.txt", "xyz"),
                                             job.write("3.txt", "de")};
        // Called only once the files are written, as it may have to remove one of them.
        const count::RunIo io = f.make(names[1], job.path(""));
        FakeWindow window = windowFor(names);
        window.price = "1";
        // The number must be the same after the run, so a file that fails may not leave a
        // descriptor open.
        const int before = openDescriptors();
        runCount(window, clipboard, kComma, io);
        ASSERT_GE(window.memo.size(), 6u) << f.what;
        // Only the two good files enter the sums: 3 + 2 = 5 characters in 2 files. The price lines
        // come after these five, so the error is looked for separately, at the very end.
        EXPECT_EQ(Lines(window.memo.begin(), window.memo.begin() + 5),
                  (Lines{names[0] + "\t3", names[1] + '\t' + f.reason, names[2] + "\t2",
                         kFiles + "2", kFound + "5"}))
            << f.what;
        EXPECT_EQ(window.memo.back(), kError) << f.what;
        EXPECT_EQ(openDescriptors(), before) << f.what;
    }
}

TEST_F(SeveralFiles, AFileGoneWhileTheJobRunsIsReportedAndTheRestCounted)
{
    struct Change
    {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string reason;
    };
    const std::vector<Change> changes{
        {"removed", [](const std::string& name) { std::filesystem::remove(name); },
         count::lines::kNoSuchFile},
        {"replaced by a folder",
         [](const std::string& name) {
             std::filesystem::remove(name);
             std::filesystem::create_directory(name);
         },
         count::lines::kIsFolder},
    };
    for (const Change& change : changes) {
        const TempDir job;
        const std::vector<std::string> names{job.write("first.txt", std::string(100000, 'a')),
                                             job.write("second.txt", "bb"),
                                             job.write("third.txt", "c")};
        FakeWindow window = windowFor(names);
        bool changed = false;
        window.onMessages = [&](FakeWindow&) {
            // exchange returns the old value, so the change is made in the first round of messages
            // and not repeated in later ones.
            if (!std::exchange(changed, true))
                change.make(names[1]);
        };
        // One thread, so the second file is opened in its turn, after the change: a helper
        // may have read it before, and counted it as it then stood.
        count::RunIo io = everyStretch();
        io.processors = 1;
        runCount(window, clipboard, kComma, io);
        EXPECT_EQ(window.memo, (Lines{names[0] + "\t100000", names[1] + '\t' + change.reason,
                                      names[2] + "\t1", kFiles + "2", kFound + "100001", kError}))
            << change.what;
    }
}

TEST_F(SeveralFiles, AnEmptyFolderIsAJobOfNoFiles)
{
    std::filesystem::create_directory(dir.path("nothing"));
    FakeWindow window = windowFor({dir.path("nothing")});
    runCount(window, clipboard, kComma, everyStretch());
    // No files is not a failure: both sums are 0 and no error line follows.
    EXPECT_EQ(window.memo, (Lines{kFiles + "0", kFound + "0"}));
}

TEST_F(SeveralFiles, AClosedWindowEndsTheJobBetweenOrWithinFiles)
{
    const std::vector<std::string> names{dir.write("a.txt", std::string(1 << 20, 'a')),
                                         dir.write("b.txt", std::string(1 << 20, 'b'))};
    // Closes in the first round of messages or in the third. As the count of rounds only grows,
    // the window stays closed from then on.
    for (const int closeAt : {1, 3}) {
        FakeWindow window = windowFor(names);
        int rounds = 0;
        window.onMessages = [&](FakeWindow& w) { w.closing = ++rounds >= closeAt; };
        const int before = openDescriptors();
        runCount(window, clipboard, kComma, everyStretch());
        // The error line is all that is left: neither file has a line and there are no sums.
        EXPECT_EQ(window.memo, (Lines{kError})) << closeAt;
        EXPECT_EQ(openDescriptors(), before) << closeAt;
    }
}

// A file that looked like a document but is not one is counted as text, and a close still ends
// the job while it is.
TEST_F(SeveralFiles, AClosedWindowEndsTheJobWithinAFileCountedAsTextAfterAll)
{
    const std::vector<std::string> names{dir.write("a.txt", "abc"),
                                         dir.write("pictures.zip", std::string(1 << 20, 'p'))};
    count::RunIo io = everyStretch();
    bool readAsText = false;
    // Tells the files apart by their first byte: "pictures.zip" is filled with 'p' and goes to the
    // document reader, "abc" is taken as text. front() needs a head that is not empty, which both
    // files give.
    io.sniffDocument = [](std::span<const unsigned char> head) {
        return head.front() == 'p' ? documents::Kind::Zip : documents::Kind::Text;
    };
    io.readDocument = [&](documents::Kind, documents::Input&, documents::TextSink&) {
        // Set just before the refusal, so the window closes only once the file has been turned
        // down as a document and not while the first file is being counted.
        readAsText = true;
        throw documents::NotADocument("a zip of pictures");
    };
    FakeWindow window = windowFor(names);
    window.onMessages = [&](FakeWindow& w) { w.closing = readAsText; };
    runCount(window, clipboard, kComma, io);
    EXPECT_TRUE(readAsText);
    // The file finished before the close keeps its line; the one cut short gets none, and no sums
    // are given.
    EXPECT_EQ(window.memo, (Lines{names[0] + "\t3", kError}));
}

} // namespace
