#include "count/TextSources.h"

#include "FakeWindow.h"
#include "TestSupport.h"
#include "count/CountRun.h"
#include "count/Handoff.h"
#include "count/Kernel.h"
#include "count/ReadAhead.h"
#include "support/ClipboardToAnsi.h"
#include "support/KernelReferences.h"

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
    io.read = [](int, void*, std::size_t, std::int64_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    TextFileReader reader(dir.write("t.txt", "abc"), io);
    try {
        reader.nextChunk();
        FAIL() << "an I/O error must fail the read";
    } catch (const count::SourceError& e) {
        EXPECT_EQ(e.error(), EIO);
    }
}

constexpr std::size_t kBlock = TextFileReader::kChunkSize;

using BytesAhead = count::ReadAhead<std::string>;

// A small ring, so the tests can fill it.
constexpr std::size_t kSlots = 4;

// A read-ahead whose digest of a block is a copy of its bytes, so what it hands out can be
// checked against the file.
BytesAhead bytesAhead(TextFileReader& reader, std::chrono::nanoseconds patience,
                      std::int64_t from = 0)
{
    return BytesAhead(
        reader, from, patience,
        [](std::span<const unsigned char> block, count::Worker, std::string& digest) {
            digest.assign(reinterpret_cast<const char*>(block.data()), block.size());
            return true;
        },
        kSlots, kBlock);
}

std::string readAllAhead(BytesAhead& ahead, std::vector<std::size_t>& blockSizes)
{
    std::string text;
    while (const BytesAhead::Chunk* block = ahead.next()) {
        EXPECT_EQ(block->tally.size(), block->size);
        text += block->tally;
        blockSizes.push_back(block->size);
    }
    return text;
}

constexpr auto kPatience = std::chrono::microseconds(100);

// Bytes that differ from block to block, so a block handed out twice or out of turn shows.
std::string numberedBlocks(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / kBlock);
    return bytes;
}

// Spins until done() holds or the limit passes; says whether it holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return done();
}

TEST(ReadAhead, HandsOutTheFileChunkByChunkInOrderUpToItsFirstShortChunk)
{
    const std::size_t slots = kSlots;
    TempDir dir;
    const struct
    {
        std::size_t size;
        std::int64_t from;
    } cases[] = {
        {0, 0},
        {10, 0},
        {kBlock, 0},
        {slots * kBlock, 0},
        {slots * kBlock + 1, 0},
        {5 * slots * kBlock + 77, 0},
        {5 * slots * kBlock + 77, static_cast<std::int64_t>(kBlock)},
        {3 * kBlock, 5}, // blocks need not lie on a block's edge
    };
    for (const auto& c : cases) {
        const std::string bytes = numberedBlocks(c.size);
        TextFileReader reader(dir.write("t.txt", bytes), {});
        BytesAhead ahead = bytesAhead(reader, kPatience, c.from);
        std::vector<std::size_t> sizes;
        const std::string expected = bytes.substr(static_cast<std::size_t>(c.from));
        EXPECT_EQ(readAllAhead(ahead, sizes), expected) << "size " << c.size;
        // Blocks up to the first short one, which may be empty.
        EXPECT_EQ(sizes.size(), expected.size() / kBlock + 1) << "size " << c.size;
        EXPECT_EQ(ahead.end(), static_cast<std::int64_t>(c.size));
        EXPECT_EQ(ahead.next(), nullptr) << "the end stays the end";
    }
}

// The point of reading ahead this way: a block's bytes are digested by a thread that read them.
TEST(ReadAhead, EachChunkIsTalliedOnTheThreadThatReadIt)
{
    constexpr std::size_t blocks = 64;
    TempDir dir;
    const std::string file = dir.write("t.txt", numberedBlocks(blocks * kBlock));
    std::mutex mutex;
    std::multimap<std::int64_t, std::thread::id> readers;
    count::ReaderIo io;
    io.read = [&](int fd, void* buffer, std::size_t size, std::int64_t offset) {
        {
            std::lock_guard lock(mutex);
            readers.emplace(offset, std::this_thread::get_id());
        }
        return ::pread(fd, buffer, size, offset);
    };
    TextFileReader reader(file, io);
    // Which block it was (a numbered block starts with its number) and who digested it.
    using Digest = std::pair<int, std::thread::id>;
    count::ReadAhead<Digest> ahead(
        reader, 0, kPatience,
        [](std::span<const unsigned char> block, count::Worker, Digest& digest) {
            digest = {block.empty() ? -1 : block[0], std::this_thread::get_id()};
            return true;
        },
        count::ReadAhead<Digest>::kDefaultSlots, kBlock);
    std::vector<Digest> digests;
    while (const auto* block = ahead.next())
        digests.push_back(block->tally);
    ASSERT_EQ(digests.size(), blocks + 1); // and the empty block at the end
    std::lock_guard lock(mutex);
    for (std::size_t k = 0; k < blocks; ++k) {
        EXPECT_EQ(digests[k].first, static_cast<int>(k));
        const auto [from, to] = readers.equal_range(static_cast<std::int64_t>(k * kBlock));
        EXPECT_TRUE(
            std::any_of(from, to, [&](const auto& r) { return r.second == digests[k].second; }))
            << "block " << k << " was digested on a thread that did not read it";
    }
}

TEST(ReadAhead, AReadErrorComesInThePlaceOfItsChunk)
{
    TempDir dir;
    const std::string file = dir.write("t.txt", std::string(6 * kBlock, 'r'));
    for (const std::size_t failing : {0, 1, 5}) {
        count::ReaderIo io;
        io.read = [failing](int fd, void* buffer, std::size_t size, std::int64_t offset) {
            if (offset == static_cast<std::int64_t>(failing * kBlock)) {
                errno = EIO;
                return ssize_t{-1};
            }
            return ::pread(fd, buffer, size, offset);
        };
        TextFileReader reader(file, io);
        BytesAhead ahead = bytesAhead(reader, kPatience);
        std::size_t delivered = 0;
        try {
            while (const auto* block = ahead.next())
                delivered += block->tally.size();
            ADD_FAILURE() << "no error for a read failing at block " << failing;
        } catch (const count::SourceError& e) {
            EXPECT_EQ(e.error(), EIO);
        }
        EXPECT_EQ(delivered, failing * kBlock) << failing;
        EXPECT_EQ(ahead.next(), nullptr) << "nothing comes after the error";
    }
}

// Reads that count themselves; they may run on the read-ahead's thread.
count::ReaderIo countingReads(std::atomic<int>& calls)
{
    count::ReaderIo io;
    io.read = [&calls](int fd, void* buffer, std::size_t size, std::int64_t offset) {
        ++calls;
        return ::pread(fd, buffer, size, offset);
    };
    return io;
}

TEST(ReadAhead, StopsReadingWhenDroppedEarly)
{
    TempDir dir;
    const std::string file = dir.write("t.txt", std::string(64 * kBlock, 's'));
    std::atomic<int> calls = 0;
    TextFileReader reader(file, countingReads(calls));
    {
        BytesAhead ahead = bytesAhead(reader, kPatience);
        EXPECT_EQ(ahead.next()->size, kBlock);
    }
    const int callsWhenDropped = calls.load();
    // The block handed out, and at most a ring of blocks read ahead of it.
    EXPECT_LE(callsWhenDropped, 1 + static_cast<int>(kSlots));
    EXPECT_FALSE(
        waitFor([&] { return calls.load() > callsWhenDropped; }, std::chrono::milliseconds(100)))
        << "read on after the read-ahead was dropped";
}

TEST(ReadAhead, NeverRunsMoreThanItsRingAheadOfTheChunkHandedOut)
{
    const int slots = static_cast<int>(kSlots);
    TempDir dir;
    const std::string bytes = numberedBlocks(4 * slots * kBlock);
    const std::string file = dir.write("t.txt", bytes);
    std::atomic<int> calls = 0;
    TextFileReader reader(file, countingReads(calls));
    // Patience enough that the second block always comes out of the ring.
    BytesAhead ahead = bytesAhead(reader, std::chrono::seconds(10));
    ahead.next();
    ASSERT_TRUE(waitFor([&] { return calls.load() >= slots; }, std::chrono::seconds(10)));
    const BytesAhead::Chunk* held = ahead.next();
    // The ring fills up behind the block held; then nothing more may be read for a while.
    ASSERT_TRUE(waitFor([&] { return calls.load() >= slots + 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(waitFor([&] { return calls.load() > slots + 1; }, std::chrono::milliseconds(200)))
        << "read past the ring while a block of it was held";
    EXPECT_EQ(held->tally, bytes.substr(kBlock, kBlock)) << "overwritten while held";
}

// A read seam whose calls from any thread but the caller's hang until released (or, should the
// test be broken, until a deadline, noted as a failure instead of a hang).
struct HeldHelper
{
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> released = false;
    std::atomic<bool> deadlinePassed = false;
    std::atomic<int> helperCalls = 0;

    auto read()
    {
        return [this](int fd, void* buffer, std::size_t size, std::int64_t offset) {
            if (std::this_thread::get_id() != caller) {
                ++helperCalls;
                if (!waitFor([this] { return released.load(); }, std::chrono::seconds(10)))
                    deadlinePassed = true;
            }
            return ::pread(fd, buffer, size, offset);
        };
    }
};

TEST(ReadAhead, AHelperHeldUpNeverHoldsUpTheCaller)
{
    TempDir dir;
    const std::string bytes = numberedBlocks(9 * kBlock + 5);
    HeldHelper held;
    count::ReaderIo io;
    io.read = held.read();
    TextFileReader reader(dir.write("t.txt", bytes), io);
    {
        BytesAhead ahead = bytesAhead(reader, kPatience);
        ASSERT_TRUE(waitFor([&] { return held.helperCalls.load() > 0; }, std::chrono::seconds(10)))
            << "the helper never started reading";
        std::vector<std::size_t> sizes;
        EXPECT_EQ(readAllAhead(ahead, sizes), bytes);
        EXPECT_FALSE(held.deadlinePassed.load())
            << "the caller waited for a helper that was held up";
        held.released = true;
    }
}

using count::Worker;

// Items done by both sides, each with a result the owner checks; the helper's work at random
// speeds, so that every way of meeting (delivered, taken over, claimed first, done ahead by the
// owner) comes up.
TEST(Handoff, EveryItemIsDoneAndSeenInOrderWhoeverDoesIt)
{
    const struct
    {
        std::uint64_t helperFrom, items, ahead;
        std::chrono::nanoseconds patience;
    } cases[] = {
        {0, 1000, 4, std::chrono::microseconds(20)},
        {1, 1000, 1, std::chrono::microseconds(0)},
        {500, 1000, 1000, std::chrono::microseconds(50)},
        {3, 5, 2, std::chrono::seconds(10)},
        {1, 1000, 4, std::chrono::seconds(10)},
    };
    for (const auto& c : cases) {
        std::atomic<std::uint64_t> helperDone = 0;
        const std::thread::id owner = std::this_thread::get_id();
        std::atomic<bool> wrongThread = false;
        count::Handoff<std::uint64_t> handoff(
            c.helperFrom, c.items, c.ahead, c.patience,
            [&](std::uint64_t k, Worker worker, std::uint64_t& result) {
                const bool onOwner = std::this_thread::get_id() == owner;
                if (onOwner != (worker == Worker::Owner))
                    wrongThread = true;
                if (worker == Worker::Owner) {
                    result = k * 3 + 1;
                    return true;
                }
                // Some items quick, some slow enough to be taken over.
                if (k % 7 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(k % 3 * 40));
                result = k * 3 + 1;
                ++helperDone;
                return true;
            });
        std::uint64_t delivered = 0;
        for (std::uint64_t k = 0; k < c.items; ++k) {
            const auto taken = handoff.take(k);
            if (taken.by == Worker::Helper) {
                ASSERT_GE(k, c.helperFrom) << "delivered an item the helper may not do";
                ++delivered;
            }
            ASSERT_EQ(taken.result, k * 3 + 1) << "item " << k << " of a wrong result";
            if (k % 13 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(30));
        }
        EXPECT_FALSE(wrongThread.load()) << "work done on another thread than it was told";
        EXPECT_LE(delivered, helperDone.load());
        EXPECT_LE(delivered, c.items - std::min(c.helperFrom, c.items));
    }
}

TEST(Handoff, AHelperStopsAtTheEndOfItsWork)
{
    // The helper reports the end at item 5: it claims nothing after it, so the owner does every
    // later item itself. Before taking item k the test waits until the helper has claimed the
    // item after it (item 5 at the end): an owner kept waiting at k does unclaimed items ahead,
    // and would otherwise take k + 1 from the helper whenever the helper is slow to deliver k.
    std::atomic<std::uint64_t> highest = 0;
    {
        count::Handoff<int> handoff(1, 100, 4, std::chrono::seconds(10),
                                    [&](std::uint64_t k, Worker worker, int&) {
                                        if (worker == Worker::Helper)
                                            highest = std::max<std::uint64_t>(highest, k);
                                        return k < 5;
                                    });
        for (std::uint64_t k = 0; k < 100; ++k) {
            const bool helpers = k >= 1 && k <= 5;
            if (helpers) {
                const std::uint64_t claimed = std::min<std::uint64_t>(k + 1, 5);
                ASSERT_TRUE(
                    waitFor([&] { return highest.load() >= claimed; }, std::chrono::seconds(10)));
            }
            EXPECT_EQ(handoff.take(k).by, helpers ? Worker::Helper : Worker::Owner) << "item " << k;
        }
    }
    EXPECT_EQ(highest.load(), 5u);
}

// Waiting at the item the helper is doing, the owner does the items after it meanwhile, as far
// as its ring allows, and does none of them twice.
TEST(Handoff, TheOwnerWorksAheadWhileTheHelperIsAtTheItemItNeeds)
{
    constexpr std::uint64_t ahead = 4;
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::atomic<bool> deadlinePassed = false;
    std::vector<int> ownerCalls(20, 0);
    count::Handoff<int> handoff(
        1, 20, ahead, std::chrono::seconds(10), [&](std::uint64_t k, Worker worker, int&) {
            if (worker == Worker::Owner) {
                ++ownerCalls[k];
                // The last item the owner's ring has room for.
                if (k == ahead)
                    release = true;
            } else if (k == 1) {
                started = true;
                if (!waitFor([&] { return release.load(); }, std::chrono::seconds(10)))
                    deadlinePassed = true;
            }
            return true;
        });
    EXPECT_EQ(handoff.take(0).by, Worker::Owner);
    // The helper starts at item 1 and holds on to it until the owner has done item 4.
    ASSERT_TRUE(waitFor([&] { return started.load(); }, std::chrono::seconds(10)));
    EXPECT_EQ(handoff.take(1).by, Worker::Helper);
    EXPECT_FALSE(deadlinePassed.load()) << "the owner did not work ahead while it waited";
    for (std::uint64_t k = 2; k <= ahead; ++k)
        EXPECT_EQ(handoff.take(k).by, Worker::Owner) << "item " << k;
    EXPECT_EQ(ownerCalls[1], 0);
    for (std::uint64_t k = 2; k <= ahead; ++k)
        EXPECT_EQ(ownerCalls[k], 1) << "item " << k;
    EXPECT_EQ(ownerCalls[ahead + 1], 0) << "ran past its ring";
}

TEST(UsableProcessors, FollowsTheAffinityMaskOfTheCallingThread)
{
    const unsigned all = count::usableProcessors();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    unsigned pinned = 0;
    std::thread([&pinned] {
        ASSERT_TRUE(pinToOneProcessor());
        pinned = count::usableProcessors();
    }).join();
    EXPECT_EQ(pinned, 1u);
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
