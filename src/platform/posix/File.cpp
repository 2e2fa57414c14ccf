/*
 * Opens files and standard input for reading and tells what a name or a descriptor stands for.
 * File::open and File::standardInput take the kind from fstat on the very descriptor that will be
 * read, so a file put under the same name later cannot change the answer. open gives a File that
 * owns its descriptor, standardInput one that does not, and the moves, close and the destructor
 * keep to that flag. A read from an opened FIFO that has a writer but no data yet fails with
 * WouldBlock; waitForData does the waiting.
 */
#include "platform/File.h"

#include "platform/posix/Errors.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

bool holdsNul(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

FileKind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode) || S_ISSOCK(mode))
        return FileKind::Pipe;
    return FileKind::Other;
}

int fdOf(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

} // namespace

std::optional<FileStatus> statusOf(const std::string& name)
{
    // A name cut at a NUL would be some other file's.
    struct stat st;
    if (name.empty() || holdsNul(name) || ::stat(name.c_str(), &st) != 0)
        return std::nullopt;
    // stat follows links, so a link shows its target's kind and size. Whatever is no regular file
    // gets size 0.
    const FileKind kind = kindOf(st.st_mode);
    return FileStatus{kind, kind == FileKind::Regular ? static_cast<std::int64_t>(st.st_size) : 0};
}

std::int64_t fileSizeOf(const std::string& name)
{
    const std::optional<FileStatus> status = statusOf(name);
    // 0 stands for a missing file as well as for an empty one or a folder.
    return status ? status->size : 0;
}

File::File(std::intptr_t handle, bool owned, FileKind kind, std::string name)
    : m_handle(handle), m_owned(owned), m_kind(kind), m_name(std::move(name))
{
}

File File::open(const std::string& name)
{
    // A name cut at a NUL would open some other file.
    if (holdsNul(name))
        throw SystemError("file name", Failure::BadName);
    // Non-blocking, so opening a FIFO with no writer yet returns at once.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw posix::errorOf(name, errno);
    struct stat st;
    // Opening a folder for reading succeeds, so it is turned down here as EISDIR. The code is kept
    // in error because close may change errno.
    const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
        ::close(fd);
        throw posix::errorOf(name, error);
    }
    return File(fd, true, kindOf(st.st_mode), name);
}

File File::standardInput()
{
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0)
        throw posix::errorOf("standard input", errno);
    // A terminal or /dev/null is no text someone handed the program: it has no input.
    const FileKind kind = kindOf(st.st_mode);
    if (kind != FileKind::Regular && kind != FileKind::Pipe)
        throw SystemError("standard input", Failure::NotSupported);
    return File(STDIN_FILENO, false, kind, "");
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_owned(std::exchange(other.m_owned, false)),
      m_kind(other.m_kind), m_name(std::move(other.m_name))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (m_owned && m_handle >= 0)
            ::close(fdOf(m_handle));
        m_handle = std::exchange(other.m_handle, -1);
        m_owned = std::exchange(other.m_owned, false);
        m_kind = other.m_kind;
        m_name = std::move(other.m_name);
    }
    return *this;
}

File::~File()
{
    if (m_owned && m_handle >= 0)
        ::close(fdOf(m_handle));
}

ReadResult File::read(void* buffer, std::size_t size, std::int64_t offset) const
{
    // A negative offset reads on from the descriptor's position, as a pipe needs. pread leaves
    // that position alone, so reads at given offsets do not disturb each other.
    const ssize_t n = offset < 0 ? ::read(fdOf(m_handle), buffer, size)
                                 : ::pread(fdOf(m_handle), buffer, size, offset);
    if (n < 0)
        return {0, posix::failureOf(errno)};
    return {static_cast<std::size_t>(n), std::nullopt};
}

bool File::waitForData(int ms) const
{
    pollfd p{fdOf(m_handle), POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno != EINTR)
        throw posix::errorOf("poll", errno);
    // A writer that has closed its end also makes poll return above 0, and the next read then
    // meets the end. A timeout and a signal both give false.
    return ready > 0;
}

std::int64_t File::size() const
{
    struct stat st;
    if (::fstat(fdOf(m_handle), &st) != 0)
        throw posix::errorOf("stat", errno);
    return st.st_size;
}

std::string File::pathForLibrary() const
{
    // Descriptor 7 gives /proc/self/fd/7, which leads to the open file even after a rename, but
    // only while the descriptor is open.
    return "/proc/self/fd/" + std::to_string(m_handle);
}

void File::close()
{
    if (!m_owned || m_handle < 0)
        return;
    // Given up before the call, so that a throw below leaves nothing for the destructor to close
    // again.
    const int fd = fdOf(std::exchange(m_handle, -1));
    m_owned = false;
    // Linux releases the descriptor even when close reports an error, so it counts as closed.
    if (::close(fd) != 0 && errno != EINTR)
        throw posix::errorOf("close", errno);
}

} // namespace platform
