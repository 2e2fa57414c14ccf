/*
 * Checks the reading of text files chunk by chunk and the turning of clipboard text into
 * Windows-1251 bytes. The reader tests open a TextFileReader and call nextChunk, some of them
 * through readAll, until it gives an empty chunk. One test swaps in a failing read through
 * ReaderIo, and another puts a pipe in place of standard input. The clipboard tests first pin
 * clipboardToAnsi to a table, then use its result to work out what runCount must report for the
 * same text.
 */
#include "count/TextSources.h"

#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"
#include "support/ClipboardToAnsi.h"
#include "support/KernelReferences.h"
#include "text/Kernel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <span>
#include <sys/stat.h>
#include <thread>

using count::TextFileReader;

namespace {

// Copies each block before asking for the next, so no block has to outlive the following call. An
// empty block means the end, so blockSizes gets only sizes above zero.
std::string readAll(TextFileReader& reader, std::vector<std::size_t>* blockSizes = nullptr)
{
    std::string text;
    for (auto block = reader.nextChunk(); !block.empty(); block = reader.nextChunk()) {
        text.append(reinterpret_cast<const char*>(block.data()), block.size());
        if (blockSizes)
            blockSizes->push_back(block.size());
    }
    return text;
}

TEST(TextFileReader, DeliversEveryByteUpToThePhysicalEnd)
{
    // The end mark is the caller's to honour, in its own pass over the bytes.
    const std::string cases[] = {
        "ab\r\ncd",
        "ab\x1A"
        "cd",
        "",
        std::string("a\0b", 3),
        std::string(300, 'z'),
    };
    TempDir dir;
    // All cases share one file name: write truncates the file, and the reader of the case before
    // is destroyed by then.
    for (const std::string& bytes : cases) {
        TextFileReader reader(dir.write("t.txt", bytes), {});
        EXPECT_EQ(readAll(reader), bytes) << testing::PrintToString(bytes);
        EXPECT_TRUE(reader.nextChunk().empty()) << "the end stays the end";
    }
}

TEST(TextFileReader, ReadsLargeFilesInWholeBlocks)
{
    TempDir dir;
    std::string bytes(TextFileReader::kChunkSize * 2 + 100, 'q');
    // The end mark lies 10 bytes into the second block and must not shorten it: the sizes stay two
    // whole blocks and a rest of 100.
    bytes[TextFileReader::kChunkSize + 10] = 0x1A;
    TextFileReader reader(dir.write("big.txt", bytes), {});
    std::vector<std::size_t> sizes;
    EXPECT_EQ(readAll(reader, &sizes), bytes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{TextFileReader::kChunkSize,
                                               TextFileReader::kChunkSize, 100}));
}

TEST(TextFileReader, CloseReleasesTheFileButNeverStandardInput)
{
    TempDir dir;
    const int before = openDescriptors();
    {
        // The stream that wrote the file is closed before the reader opens it, so the one extra
        // descriptor is the reader's own.
        TextFileReader reader(dir.write("t.txt", "abc"), {});
        EXPECT_EQ(openDescriptors(), before + 1);
        reader.close();
        EXPECT_EQ(openDescriptors(), before);
    }
    int fds[2];
    ASSERT_EQ(makePipe(fds), 0);
    ::close(fds[1]);
    // The pipe's read end is duplicated onto standard input, so fds[0] can be closed next. The
    // destructor puts the former input back, after stdinReader, declared later, is gone.
    StdinReplacement replacement(fds[0]);
    ::close(fds[0]);
    TextFileReader stdinReader("", {});
    EXPECT_TRUE(stdinReader.isStream());
    stdinReader.close();
    struct stat st;
    // fstat fails on a closed descriptor, so success shows that close left standard input open.
    EXPECT_EQ(::fstat(STDIN_FILENO, &st), 0);
}

TEST(TextFileReader, ReadErrorsFailWithTheSystemErrorNumber)
{
    TempDir dir;
    count::ReaderIo io;
    // No bytes together with a failure must not pass for the end of the file, which would give an
    // empty chunk: nextChunk has to throw.
    io.read = [](const platform::File&, void*, std::size_t, std::int64_t) {
        return platform::ReadResult{0, platform::Failure::Io};
    };
    TextFileReader reader(dir.write("t.txt", "abc"), io);
    try {
        reader.nextChunk();
        FAIL() << "an I/O error must fail the read";
    } catch (const count::SourceError& e) {
        EXPECT_EQ(e.failure(), platform::Failure::Io);
    }
}

struct AnsiCase
{
    std::u16string text;
    std::string ansi;
};

TEST(ClipboardToAnsi, GivesOneWindows1251BytePerCodePoint)
{
    // A code point the page lacks becomes one '?', whether it takes one unit or a surrogate pair,
    // and so does a lone surrogate. A NUL ends the text, so "ab\0cd" gives "ab".
    const AnsiCase cases[] = {
        {u"abc", "abc"},
        {u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {u"Ёё№€", "\xA8\xB8\xB9\x88"},
        {u"a\u00A0b", "a\xA0"
                      "b"},
        {u"日本", "??"},
        {u"\U0001F600x", "?x"},
        {u"\xD800x\xDC00", "?x?"},
        {u"x\xD800", "x?"},
        {u"a\U000E0001b\U000E0000", "a?b?"},
        {std::u16string(u"ab\0cd", 5), "ab"},
        {u"", ""},
    };
    for (const AnsiCase& c : cases)
        EXPECT_EQ(count::clipboardToAnsi(c.text), c.ansi);
}

// The run counts the clipboard's UTF-16 text directly; it must count exactly what the 8-bit
// string would.
TEST(ClipboardToAnsi, CountingTheUtf16TextGivesTheCountOfTheAnsiString)
{
    const std::u16string texts[] = {
        u"Привет, мир!\r\n Строка два\r\n",
        u"\U0001F600 \U0001F601\t\xD800 \xDC00",
        std::u16string(u"ab c\0 d e", 9),
        u"日本語 text € ё",
        u" \r\n",
        u"tag \U000E0041\U000E007F end",
    };
    for (const std::u16string& text : texts) {
        for (bool skip : {true, false}) {
            FakeWindow window;
            window.passSpace = skip;
            FakeClipboard clipboard;
            clipboard.content = text;
            count::runCount(window, clipboard, {});
            const std::string ansi = count::clipboardToAnsi(text);
            const text::ByteTally t = text::tallyBytesReference(
                reinterpret_cast<const unsigned char*>(ansi.data()), ansi.size());
            // For "ab c" followed by a NUL and more text, the string is 4 bytes with one space: 3
            // are expected when spaces are skipped, else 4.
            const std::uint64_t expected = ansi.size() - t.breaks - (skip ? t.space : 0);
            EXPECT_EQ(window.memo.back(), count::lines::kFound + std::to_string(expected))
                << testing::PrintToString(ansi) << " skip " << skip;
        }
    }
}

} // namespace
