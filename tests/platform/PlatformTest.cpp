#include "count/TestSupport.h"
#include "platform/File.h"
#include "platform/Machine.h"
#include "platform/posix/Errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::FileKind;

TEST(UsableProcessors, FollowsTheAffinityMaskOfTheCallingThread)
{
    const unsigned all = platform::usableProcessors();
    EXPECT_GE(all, 1u);
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    unsigned pinned = 0;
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
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir.path("big");
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::ftruncate(fd, (off_t{5} << 30) + 3), 0);
    ::close(fd);
    const struct
    {
        std::string name;
        std::optional<FileKind> kind;
        std::int64_t size;
    } cases[] = {
        {file, FileKind::Regular, 1234},
        {big, FileKind::Regular, (std::int64_t{5} << 30) + 3},
        {dir.path("missing"), std::nullopt, 0},
        {"", std::nullopt, 0},
        {dir.path(""), FileKind::Folder, 0},
        {fifo, FileKind::Pipe, 0},
        {"/dev/zero", FileKind::Other, 0},
        // Cut at the NUL, the name would stand for the file before it.
        {file + std::string(1, '\0') + "x", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const std::optional<platform::FileStatus> status = platform::statusOf(c.name);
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
    ASSERT_TRUE(platform::statusOf(file));
    EXPECT_EQ(platform::statusOf(file)->size, 5);
    ::close(fd);
}

TEST(SystemFailures, EachErrorNumberIsOneOfTheProgramsFailures)
{
    using platform::Failure;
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
}

TEST(File, OpeningSaysWhyItCannot)
{
    TempDir dir;
    const std::string locked = dir.write("locked.txt", "x");
    ::chmod(locked.c_str(), 0);
    const bool root = ::geteuid() == 0;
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
            platform::File::open(c.name);
            ADD_FAILURE() << "opened " << testing::PrintToString(c.name);
        } catch (const platform::SystemError& e) {
            EXPECT_EQ(e.failure(), c.failure) << testing::PrintToString(c.name);
        }
    }
}

} // namespace
