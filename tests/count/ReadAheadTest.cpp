#include "count/ReadAhead.h"

#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using count::TextFileReader;

namespace {

constexpr std::size_t kBlock = TextFileReader::kChunkSize;

using BytesAhead = count::ReadAhead<std::string>;

// A small ring, so the tests can fill it.
constexpr std::size_t kSlots = 4;

// A read-ahead whose tally of a chunk is a copy of its bytes, so what it hands out can be
// checked against the file.
BytesAhead bytesAhead(TextFileReader& reader, std::chrono::nanoseconds patience,
                      std::int64_t from = 0)
{
    return BytesAhead(
        reader, from, patience,
        [](std::span<const unsigned char> block, count::Worker, std::string& tally) {
            tally.assign(reinterpret_cast<const char*>(block.data()), block.size());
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

// The point of reading ahead this way: a chunk's bytes are tallied by a thread that read them.
TEST(ReadAhead, EachChunkIsTalliedOnTheThreadThatReadIt)
{
    constexpr std::size_t blocks = 64;
    TempDir dir;
    const std::string file = dir.write("t.txt", numberedBlocks(blocks * kBlock));
    std::mutex mutex;
    std::multimap<std::int64_t, std::thread::id> readers;
    count::ReaderIo io;
    io.read = [&](const platform::File& file, void* buffer, std::size_t size, std::int64_t offset) {
        {
            std::lock_guard lock(mutex);
            readers.emplace(offset, std::this_thread::get_id());
        }
        return file.read(buffer, size, offset);
    };
    TextFileReader reader(file, io);
    // Which chunk it was (a numbered chunk starts with its number) and who tallied it.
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
            << "block " << k << " was tallied on a thread that did not read it";
    }
}

TEST(ReadAhead, AReadErrorComesInThePlaceOfItsChunk)
{
    TempDir dir;
    const std::string file = dir.write("t.txt", std::string(6 * kBlock, 'r'));
    for (const std::size_t failing : {0, 1, 5}) {
        count::ReaderIo io;
        io.read = [failing](const platform::File& file, void* buffer, std::size_t size,
                            std::int64_t offset) {
            if (offset == static_cast<std::int64_t>(failing * kBlock))
                return platform::ReadResult{0, platform::Failure::Io};
            return file.read(buffer, size, offset);
        };
        TextFileReader reader(file, io);
        BytesAhead ahead = bytesAhead(reader, kPatience);
        std::size_t delivered = 0;
        try {
            while (const auto* block = ahead.next())
                delivered += block->tally.size();
            ADD_FAILURE() << "no error for a read failing at block " << failing;
        } catch (const count::SourceError& e) {
            EXPECT_EQ(e.failure(), platform::Failure::Io);
        }
        EXPECT_EQ(delivered, failing * kBlock) << failing;
        EXPECT_EQ(ahead.next(), nullptr) << "nothing comes after the error";
    }
}

// Reads that count themselves; they may run on the read-ahead's thread.
count::ReaderIo countingReads(std::atomic<int>& calls)
{
    count::ReaderIo io;
    io.read = [&calls](const platform::File& file, void* buffer, std::size_t size,
                       std::int64_t offset) {
        ++calls;
        return file.read(buffer, size, offset);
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
        return [this](const platform::File& file, void* buffer, std::size_t size,
                      std::int64_t offset) {
            if (std::this_thread::get_id() != caller) {
                ++helperCalls;
                if (!waitFor([this] { return released.load(); }, std::chrono::seconds(10)))
                    deadlinePassed = true;
            }
            return file.read(buffer, size, offset);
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

} // namespace
