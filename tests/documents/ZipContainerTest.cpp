#include "documents/ZipContainer.h"

#include "documents/DocumentTestSupport.h"
#include "documents/ZipBuilder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace {

using documents::DocumentError;
using documents::ZipContainer;
using documents::test::MemoryInput;
using documents::test::ZipBuilder;

// Bytes that deflate a little but not to nothing, so that a large entry spans many blocks.
std::string filler(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245 + 12345;
        c = static_cast<char>('a' + (x >> 16) % 20);
    }
    return bytes;
}

std::string readAll(ZipContainer::Entry& entry, std::size_t piece)
{
    std::string out;
    std::string buffer(piece, '\0');
    while (const std::size_t n = entry.next(buffer.data(), buffer.size()))
        out.append(buffer.data(), n);
    return out;
}

// An entry large enough to be inflated ahead on a thread of its own gives the same bytes as
// a small one read in place, whatever the reader's pieces.
TEST(ZipContainer, GivesAnEntrysBytesInOrderWhetherInflatedAheadOrNot)
{
    const std::string small = filler(5000);
    const std::string large = filler(3 * 1024 * 1024 + 17);
    ZipBuilder builder;
    builder.add("small", small).add("large", large);
    const std::size_t stored = builder.last().stored.size();
    MemoryInput input(builder.bytes());
    ZipContainer zip(input);
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{64 * 1024}}) {
        EXPECT_EQ(readAll(*zip.open(*zip.find("small")), piece), small);
        const std::int64_t before = zip.consumed();
        EXPECT_EQ(readAll(*zip.open(*zip.find("large")), piece), large) << piece;
        // The progress follows the reader through the input read on the other thread.
        EXPECT_GE(zip.consumed() - before, static_cast<std::int64_t>(stored)) << piece;
    }
}

// What goes wrong on the inflating thread reaches the reader, after the bytes before it.
TEST(ZipContainer, ReportsALargeEntrysDamageAndTheInputsErrorsToTheReader)
{
    const std::string large = filler(2 * 1024 * 1024);
    ZipBuilder badCrc;
    badCrc.add("large", large).last().crc ^= 1;
    ZipBuilder cut;
    cut.add("large", large).last().stored.resize(cut.last().stored.size() / 2);
    for (const ZipBuilder* damaged : {&badCrc, &cut}) {
        MemoryInput input(damaged->bytes());
        ZipContainer zip(input);
        const auto entry = zip.open(*zip.find("large"));
        std::string got;
        char buffer[4096];
        EXPECT_THROW(
            {
                while (const std::size_t n = entry->next(buffer, sizeof buffer))
                    got.append(buffer, n);
            },
            DocumentError);
        EXPECT_EQ(got, large.substr(0, got.size()));
    }

    class FailingInput : public MemoryInput
    {
    public:
        using MemoryInput::MemoryInput;
        // Set while the inflating thread reads.
        std::atomic<std::int64_t> failFrom = -1;
        std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
        {
            if (failFrom >= 0 && offset >= failFrom)
                throw std::system_error(std::make_error_code(std::errc::io_error), "pread");
            return MemoryInput::readAt(offset, buffer, size);
        }
    };
    FailingInput input(ZipBuilder().add("large", large).bytes());
    ZipContainer zip(input);
    const auto entry = zip.open(*zip.find("large"));
    input.failFrom = 64 * 1024;
    EXPECT_THROW(readAll(*entry, 4096), std::system_error);
}

// A reader that stops early (a closed window) leaves the inflater stopped and the container
// fit to read its other entries.
TEST(ZipContainer, AnEntryLeftEarlyStopsItsInflaterAndFreesTheContainer)
{
    const std::string large = filler(8 * 1024 * 1024);
    MemoryInput input(ZipBuilder().add("large", large).add("next", "after").bytes());
    ZipContainer zip(input);
    {
        const auto entry = zip.open(*zip.find("large"));
        char buffer[100];
        ASSERT_EQ(entry->next(buffer, sizeof buffer), sizeof buffer);
        EXPECT_EQ(std::string(buffer, sizeof buffer), large.substr(0, sizeof buffer));
    }
    EXPECT_EQ(readAll(*zip.open(*zip.find("next")), 64), "after");
}

} // namespace
