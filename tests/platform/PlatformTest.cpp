#include "count/TestSupport.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/Machine.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#ifndef _WIN32
#include "platform/posix/Errors.h"
#endif

namespace {

using platform::FileKind;

TEST(UsableProcessors, FollowsTheAffinityMaskOfTheCallingThread)
{
    const unsigned all = platform::usableProcessors();
    EXPECT_GE(all, 1u);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    unsigned pinned = 0;
    // The pinning is done on a thread that ends at the join, which also makes reading the result
    // safe from a race. A failed ASSERT_TRUE leaves only the lambda; the count then stays 0 and
    // the check below fails too.
    std::thread([&pinned] {
        ASSERT_TRUE(pinToOneProcessor());
        pinned = platform::usableProcessors();
    }).join();
    EXPECT_EQ(pinned, 1u);
}

TEST(StatusOf, GivesTheKindOfWhatANameStandsForAndTheSizeOfRegularFilesOnly)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", std::string(1234, 'x'));
    const std::string big = dir.path("big");
    // The size, 5368709123, doesn't fit in 32 bits; cut to them it would read 1073741827. The
    // shift needs the 64-bit operand for the same reason.
    ASSERT_TRUE(makeSizedFile(big, (std::int64_t{5} << 30) + 3));
    struct Case
    {
        std::string name;
        // Empty where statusOf must give no status at all; the size is then expected as 0.
        std::optional<FileKind> kind;
        std::int64_t size;
    };
    std::vector<Case> cases{
        {file, FileKind::Regular, 1234},
        {big, FileKind::Regular, (std::int64_t{5} << 30) + 3},
        {dir.path("missing"), std::nullopt, 0},
        {"", std::nullopt, 0},
        {dir.path(""), FileKind::Folder, 0},
        // Cut at the NUL, the name would stand for the file before it.
        {file + std::string(1, '\0') + "x", std::nullopt, 0},
    };
#ifndef _WIN32
    const std::string fifo = dir.path("fifo");
    // Nobody writes to this pipe, so a statusOf that opened it for reading in the ordinary way
    // would wait here for good.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, FileKind::Pipe, 0});
    cases.push_back({"/dev/zero", FileKind::Other, 0});
#endif
    for (const auto& c : cases) {
        const std::optional<platform::FileStatus> status = platform::statusOf(c.name);
        // A missing status is turned into nullopt, and into size 0 below, so an empty optional is
        // never dereferenced.
        EXPECT_EQ(status ? std::optional(status->kind) : std::nullopt, c.kind)
            << testing::PrintToString(c.name);
        EXPECT_EQ(status ? status->size : 0, c.size) << testing::PrintToString(c.name);
    }
}

TEST(StatusOf, GivesTheSizeOfAFileThatIsOpenElsewhere)
{
    TempDir dir;
    const std::string file = dir.write("f.txt", "12345");
    const int fd = ::open(file.c_str(), O_RDWR);
    // Must come first and be an assertion, since the next line dereferences the result.
    ASSERT_TRUE(platform::statusOf(file));
    EXPECT_EQ(platform::statusOf(file)->size, 5);
    ::close(fd);
}

TEST(SystemFailures, EachErrorNumberIsOneOfTheProgramsFailures)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows's calls fail with GetLastError's codes, not errno's";
#else
    using platform::Failure;
    // Several error numbers share one failure. EAGAIN and EWOULDBLOCK may be the same number, as
    // on Linux, which a table allows where two case labels would not compile.
    const struct
    {
        int error;
        Failure failure;
    } cases[] = {
        {ENOENT, Failure::NotFound},
        {ENOTDIR, Failure::NotFound},
        {EACCES, Failure::NoAccess},
        {EPERM, Failure::NoAccess},
        {ELOOP, Failure::LinkLoop},
        {EISDIR, Failure::IsFolder},
        {EINVAL, Failure::BadName},
        {ENAMETOOLONG, Failure::BadName},
        {ENOTSUP, Failure::NotSupported},
        {EINTR, Failure::Interrupted},
        {EAGAIN, Failure::WouldBlock},
        {EWOULDBLOCK, Failure::WouldBlock},
        {EPIPE, Failure::WriterGone},
        {EIO, Failure::Io},
        {ENOSPC, Failure::Io},
        {EBADF, Failure::Io},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::posix::failureOf(c.error), c.failure) << c.error;
#endif
}

TEST(File, OpeningSaysWhyItCannot)
{
    TempDir dir;
    const std::string locked = dir.write("locked.txt", "x");
#ifdef _WIN32
    // Windows has no mode bits that deny the owner reading; its counterpart is a file held
    // open for writing.
    const bool root = true;
#else
    ::chmod(locked.c_str(), 0);
    // Root ignores mode bits, so the chmod above denies it nothing.
    const bool root = ::geteuid() == 0;
#endif
    // In the last row, a name cut at its NUL would reach the locked file and give NoAccess, or
    // open it as root, instead of BadName.
    const struct
    {
        std::string name;
        platform::Failure failure;
    } cases[] = {
        {dir.path("missing"), platform::Failure::NotFound},
        {dir.path(""), platform::Failure::IsFolder},
        {locked, platform::Failure::NoAccess},
        {locked + std::string(1, '\0'), platform::Failure::BadName},
    };
    for (const auto& c : cases) {
        if (root && c.failure == platform::Failure::NoAccess)
            continue; // root opens it anyway
        try {
            // Returning at all is a failure. An exception other than SystemError isn't caught
            // below and fails the test as well.
            platform::File::open(c.name);
            ADD_FAILURE() << "opened " << testing::PrintToString(c.name);
        } catch (const platform::SystemError& e) {
            EXPECT_EQ(e.failure(), c.failure) << testing::PrintToString(c.name);
        }
    }
}

// Each system decodes by its own tables (iconv, MultiByteToWideChar): both must agree on the
// characters the readers meet.
TEST(CodePageDecoder, GivesOneCharacterOrSaysTheBytesAreUnfinishedOrNoCharacter)
{
    using Decoder = platform::CodePageDecoder;
    // One call must yield exactly one character: "AB" holds two and is invalid, while a lone 0x82
    // in page 932 is the first half of a pair and only incomplete. In page 65001, D0 9F gives 0x10
    // << 6 | 0x1F, which is U+041F.
    const struct
    {
        int page;
        std::string bytes;
        char32_t expected;
    } cases[] = {
        {1251, "\xC0", U'А'},
        {1251, "\xB9", U'№'},
        {1251, "\x88", U'€'},
        {1252, "\x80", U'€'},
        {1252, "\xE9", U'é'},
        {20866, "\xC1", U'а'},
        {28595, "\xB0", U'А'},
        {932, "\x82", Decoder::kIncomplete},
        {932, "\x82\xA0", U'あ'},
        {932, "\xB1", U'ｱ'},
        {65001, "\xD0", Decoder::kIncomplete},
        {65001, "\xE2\x82", Decoder::kIncomplete},
        {65001, "\xD0\x9F", U'П'},
        {65001, "\xF0\x9F\x98\x80", U'\U0001F600'},
        {65001, "\xFF", Decoder::kInvalid},
        {1251, "AB", Decoder::kInvalid},
    };
    for (const auto& c : cases) {
        // Each row gets a new decoder, so an incomplete row can't affect the one after it.
        Decoder decoder(c.page);
        ASSERT_TRUE(decoder.available()) << c.page;
        EXPECT_EQ(
            decoder.decode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
            c.expected)
            << c.page << " " << testing::PrintToString(c.bytes);
    }
    // An unknown page must be reported through available(), not by a throwing constructor.
    EXPECT_FALSE(Decoder(12345).available());
}

} // namespace
