#include "count/TextSources.h"
#include "support/ClipboardToAnsi.h"

#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"
#include "count/Kernel.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using count::TextFileReader;

namespace {

std::string readAll(TextFileReader& reader, std::vector<std::size_t>* blockSizes = nullptr)
{
    std::string text;
    for (auto block = reader.nextBlock(); !block.empty(); block = reader.nextBlock()) {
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
    for (const std::string& bytes : cases) {
        TextFileReader reader(dir.write("t.txt", bytes), {});
        EXPECT_EQ(readAll(reader), bytes) << testing::PrintToString(bytes);
        EXPECT_TRUE(reader.nextBlock().empty()) << "the end stays the end";
    }
}

TEST(TextFileReader, ReadsLargeFilesInWholeBlocks)
{
    TempDir dir;
    std::string bytes(TextFileReader::kBlockSize * 2 + 100, 'q');
    bytes[TextFileReader::kBlockSize + 10] = 0x1A;
    TextFileReader reader(dir.write("big.txt", bytes), {});
    std::vector<std::size_t> sizes;
    EXPECT_EQ(readAll(reader, &sizes), bytes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{TextFileReader::kBlockSize,
                                               TextFileReader::kBlockSize, 100}));
}

TEST(TextFileReader, CloseReleasesTheFileButNeverStandardInput)
{
    TempDir dir;
    const int before = openDescriptors();
    {
        TextFileReader reader(dir.write("t.txt", "abc"), {});
        EXPECT_EQ(openDescriptors(), before + 1);
        reader.close();
        EXPECT_EQ(openDescriptors(), before);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    StdinReplacement replacement(fds[0]);
    ::close(fds[0]);
    TextFileReader stdinReader("", {});
    EXPECT_TRUE(stdinReader.isStream());
    stdinReader.close();
    struct stat st;
    EXPECT_EQ(::fstat(STDIN_FILENO, &st), 0);
}

TEST(TextFileReader, ReadErrorsFailWithTheSystemErrorNumber)
{
    TempDir dir;
    count::ReaderIo io;
    io.read = [](int, void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    TextFileReader reader(dir.write("t.txt", "abc"), io);
    try {
        reader.nextBlock();
        FAIL() << "an I/O error must fail the read";
    } catch (const count::SourceError& e) {
        EXPECT_EQ(e.error(), EIO);
    }
}

// Every block a read-ahead hands out, checked against the file as it comes: each must still
// hold its bytes when it is handed out, though the slots are reused.
std::string readAllAhead(count::ReadAhead& ahead, std::vector<std::size_t>& blockSizes)
{
    std::string text;
    for (auto block = ahead.nextBlock(); !block.empty(); block = ahead.nextBlock()) {
        text.append(reinterpret_cast<const char*>(block.data()), block.size());
        blockSizes.push_back(block.size());
    }
    return text;
}

TEST(ReadAhead, HandsOutTheFileBlockByBlockInOrder)
{
    const std::size_t block = TextFileReader::kBlockSize;
    const std::size_t slots = count::ReadAhead::kSlots;
    TempDir dir;
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, block, slots * block,
                                   slots * block + 1, 5 * slots * block + 77}) {
        // Bytes that differ from block to block, so a block handed out twice or out of turn shows.
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / block);
        TextFileReader reader(dir.write("t.txt", bytes), {});
        count::ReadAhead ahead(reader, {});
        std::vector<std::size_t> sizes;
        EXPECT_EQ(readAllAhead(ahead, sizes), bytes) << "size " << size;
        EXPECT_EQ(sizes.size(), (size + block - 1) / block) << "size " << size;
        EXPECT_TRUE(ahead.nextBlock().empty()) << "the end stays the end";
    }
}

TEST(ReadAhead, AReadErrorComesInThePlaceOfItsBlock)
{
    const std::size_t block = TextFileReader::kBlockSize;
    TempDir dir;
    const std::string bytes(6 * block, 'r');
    const std::string file = dir.write("t.txt", bytes);
    for (const int failAt : {1, 2, 6}) {
        std::atomic<int> calls = 0;
        count::ReaderIo io;
        io.read = [&calls, failAt](int fd, void* buffer, std::size_t size) -> ssize_t {
            if (++calls == failAt) {
                errno = EIO;
                return -1;
            }
            return ::read(fd, buffer, size);
        };
        TextFileReader reader(file, io);
        count::ReadAhead ahead(reader, {});
        std::size_t delivered = 0;
        try {
            for (auto b = ahead.nextBlock(); !b.empty(); b = ahead.nextBlock())
                delivered += b.size();
            ADD_FAILURE() << "no error for a read failing at call " << failAt;
        } catch (const count::SourceError& e) {
            EXPECT_EQ(e.error(), EIO);
        }
        EXPECT_EQ(delivered, static_cast<std::size_t>(failAt - 1) * block) << failAt;
        EXPECT_TRUE(ahead.nextBlock().empty()) << "nothing comes after the error";
    }
}

// Reads that count themselves; they may run on the read-ahead's thread.
count::ReaderIo countingReads(std::atomic<int>& calls)
{
    count::ReaderIo io;
    io.read = [&calls](int fd, void* buffer, std::size_t size) {
        ++calls;
        return ::read(fd, buffer, size);
    };
    return io;
}

TEST(ReadAhead, StopsReadingWhenDroppedEarly)
{
    const std::size_t block = TextFileReader::kBlockSize;
    TempDir dir;
    const std::string file = dir.write("t.txt", std::string(64 * block, 's'));
    std::atomic<int> calls = 0;
    TextFileReader reader(file, countingReads(calls));
    {
        count::ReadAhead ahead(reader, {});
        EXPECT_EQ(ahead.nextBlock().size(), block);
    }
    // The block handed out, and at most a ring of blocks read ahead of it.
    EXPECT_LE(calls.load(), 1 + static_cast<int>(count::ReadAhead::kSlots));
    EXPECT_EQ(readAll(reader).size(), (64 - static_cast<std::size_t>(calls.load())) * block)
        << "the reader is free again once the read-ahead is gone";
}

TEST(ReadAhead, NeverReadsIntoTheBlockItHandedOut)
{
    const std::size_t block = TextFileReader::kBlockSize;
    const int slots = static_cast<int>(count::ReadAhead::kSlots);
    TempDir dir;
    std::string bytes(4 * slots * block, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i / block);
    const std::string file = dir.write("t.txt", bytes);
    std::atomic<int> calls = 0;
    TextFileReader reader(file, countingReads(calls));
    count::ReadAhead ahead(reader, {});
    const auto first = ahead.nextBlock();
    // The ring fills up behind the block held; then nothing more may be read for a while.
    const auto waitFor = [](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    };
    ASSERT_TRUE(waitFor([&] { return calls.load() >= slots; }, std::chrono::seconds(10)));
    EXPECT_FALSE(waitFor([&] { return calls.load() > slots; }, std::chrono::milliseconds(200)))
        << "read past the ring while its first block was held";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data()), first.size()),
              bytes.substr(0, block));
}

TEST(ReadAhead, TheCallerIsCalledBackWhileABlockIsAwaited)
{
    TempDir dir;
    const std::string file = dir.write("t.txt", "slow");
    std::atomic<int> waitingCalls = 0;
    count::ReaderIo io;
    // The first read holds back until the caller has been called back three times.
    io.read = [&waitingCalls](int fd, void* buffer, std::size_t size) {
        while (waitingCalls.load() < 3)
            std::this_thread::yield();
        return ::read(fd, buffer, size);
    };
    TextFileReader reader(file, io);
    count::ReadAhead ahead(reader, [&waitingCalls] { ++waitingCalls; });
    const auto block = ahead.nextBlock();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), "slow");
    EXPECT_GE(waitingCalls.load(), 3);
}

TEST(FileSizeOf, GivesTheSizeOfRegularFilesAndZeroForEverythingElse)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", std::string(1234, 'x'));
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.path("big");
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::ftruncate(fd, (off_t{5} << 30) + 3), 0);
    ::close(fd);
    const struct
    {
        std::string name;
        std::int64_t size;
    } cases[] = {
        {file, 1234},
        {big, (std::int64_t{5} << 30) + 3},
        {dir.path("missing"), 0},
        {"", 0},
        {dir.path(""), 0},
        {fifo, 0},
        {"/dev/zero", 0},
        {file + std::string(1, '\0') + "x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(count::FileSizeOf(c.name), c.size) << testing::PrintToString(c.name);
}

TEST(FileSizeOf, GivesTheSizeOfAFileThatIsOpenElsewhere)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", "12345");
    const int fd = ::open(file.c_str(), O_RDWR);
    EXPECT_EQ(count::FileSizeOf(file), 5);
    ::close(fd);
}

struct AnsiCase
{
    std::u16string text;
    std::string ansi;
};

TEST(ClipboardToAnsi, GivesOneWindows1251BytePerCodePoint)
{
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
            const count::ByteTally t = count::tallyBytesReference(
                reinterpret_cast<const unsigned char*>(ansi.data()), ansi.size());
            const std::uint64_t expected = ansi.size() - t.breaks - (skip ? t.space : 0);
            EXPECT_EQ(window.memo.back(), count::lines::kFound + std::to_string(expected))
                << testing::PrintToString(ansi) << " skip " << skip;
        }
    }
}

} // namespace
