#include "count/TextSources.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <new>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace count {

SourceError::SourceError(const std::string& what, int error)
    : std::runtime_error(what + ": " + std::strerror(error)), m_error(error)
{
}

namespace {

bool holdsNul(const std::string& name)
{
    return name.find('\0') != std::string::npos;
}

} // namespace

std::int64_t FileSizeOf(const std::string& name)
{
    struct stat st;
    if (name.empty() || holdsNul(name) || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

TextFileReader::TextFileReader(const std::string& name, ReaderIo io) : m_io(std::move(io))
{
    if (!m_io.read)
        m_io.read = [](int fd, void* buffer, std::size_t size, std::int64_t offset) {
            return offset < 0 ? ::read(fd, buffer, size) : ::pread(fd, buffer, size, offset);
        };
    struct stat st;
    if (name.empty()) {
        // A terminal or /dev/null is no text someone handed us: such a program has no input.
        if (::fstat(STDIN_FILENO, &st) != 0)
            throw SourceError("standard input", errno);
        if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
            throw SourceError("standard input", ENOTSUP);
        m_fd = STDIN_FILENO;
    } else {
        // A name cut at a NUL would open some other file.
        if (holdsNul(name))
            throw SourceError("file name", EINVAL);
        // Non-blocking, so opening a FIFO with no writer yet returns at once.
        m_fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw SourceError(name, errno);
        m_ownsFd = true;
        const int error = ::fstat(m_fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
        if (error != 0) {
            ::close(m_fd);
            throw SourceError(name, error);
        }
    }
    m_stream = !S_ISREG(st.st_mode);
    m_atOffsets = !m_stream && m_ownsFd;
}

TextFileReader::~TextFileReader()
{
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

void TextFileReader::waitForData()
{
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, m_io.waitSliceMs);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw SourceError("poll", errno);
        if (m_io.idle)
            m_io.idle();
    }
}

std::span<const unsigned char> TextFileReader::readFirstChunk()
{
    if (!m_atOffsets || m_offset != 0 || m_ended || m_readEarly)
        return {};
    try {
        m_earlySize = nextChunk().size();
    } catch (const SourceError&) {
        m_earlySize = 0;
        m_earlyError = std::current_exception();
    }
    m_readEarly = true;
    return {m_buffer.get(), m_earlySize};
}

std::span<const unsigned char> TextFileReader::nextChunk()
{
    // Made on first use: a file of a job read whole at its offsets never needs it. Page-aligned:
    // the kernel copies into it and the vector loops read it a cache line at a time; a
    // misaligned buffer splits every load across two lines.
    if (!m_buffer)
        m_buffer = pageAlignedBuffer(kChunkSize);
    unsigned char* buffer = m_buffer.get();
    if (m_readEarly) {
        m_readEarly = false;
        if (m_earlyError)
            std::rethrow_exception(std::exchange(m_earlyError, nullptr));
        if (m_earlySize > 0)
            return {buffer, m_earlySize};
    }
    while (!m_ended) {
        // Pipes and FIFOs are waited on in slices, so the window lives while no data comes.
        if (m_stream)
            waitForData();
        ssize_t n = m_io.read(m_fd, buffer, kChunkSize, m_atOffsets ? m_offset : -1);
        if (n < 0) {
            if (errno == EINTR || (m_stream && (errno == EAGAIN || errno == EWOULDBLOCK)))
                continue;
            m_ended = true;
            if (errno == EPIPE)
                break; // the writer went away: that is the end of its text
            throw SourceError("read", errno);
        }
        if (n == 0) {
            m_ended = true;
            break;
        }
        m_offset += n;
        return {buffer, static_cast<std::size_t>(n)};
    }
    return {};
}

std::span<const unsigned char> TextFileReader::chunkAt(std::int64_t offset, unsigned char* buffer,
                                                       std::size_t size) const
{
    for (;;) {
        const ssize_t n = m_io.read(m_fd, buffer, size, offset);
        if (n >= 0)
            return {buffer, static_cast<std::size_t>(n)};
        if (errno == EINTR)
            continue;
        if (errno == EPIPE)
            return {};
        throw SourceError("read", errno);
    }
}

std::int64_t TextFileReader::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw SourceError("stat", errno);
    return st.st_size;
}

std::string TextFileReader::path() const
{
    return "/proc/self/fd/" + std::to_string(m_fd);
}

void TextFileReader::close()
{
    if (!m_ownsFd || m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error, so it counts as closed.
    if (::close(fd) != 0 && errno != EINTR)
        throw SourceError("close", errno);
}

namespace {

// The CPU quota of this process's control group and of the groups above it, in whole
// processors; 0 where none is set or none can be read.
unsigned cgroupQuota()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    unsigned quota = 0;
    while (std::getline(self, line)) {
        // cgroup v2 has the one line "0::/path"; v1 names its controllers.
        const std::size_t path = line.find(":/");
        if (path == std::string::npos)
            continue;
        const std::string controllers = line.substr(line.find(':') + 1, path - line.find(':') - 1);
        const bool v2 = controllers.empty();
        if (!v2 && controllers.find("cpu") == std::string::npos)
            continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        for (std::filesystem::path group = line.substr(path + 1);; group = group.parent_path()) {
            const std::string folder = root + group.string();
            long long max = -1;
            long long period = 0;
            if (v2) {
                std::ifstream file(folder + "/cpu.max");
                std::string first;
                if (file >> first >> period && first != "max")
                    max = std::atoll(first.c_str());
            } else {
                std::ifstream(folder + "/cpu.cfs_quota_us") >> max;
                std::ifstream(folder + "/cpu.cfs_period_us") >> period;
            }
            if (max > 0 && period > 0) {
                const unsigned here = std::max<unsigned>(1, static_cast<unsigned>(max / period));
                quota = quota == 0 ? here : std::min(quota, here);
            }
            if (group == group.parent_path())
                break;
        }
    }
    return quota;
}

} // namespace

unsigned usableProcessors()
{
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t* set = CPU_ALLOC(processors * 2 + 1024);
    const std::size_t setSize = CPU_ALLOC_SIZE(processors * 2 + 1024);
    if (set && ::sched_getaffinity(0, setSize, set) == 0)
        processors = std::max(1, CPU_COUNT_S(setSize, set));
    CPU_FREE(set);
    const unsigned quota = cgroupQuota();
    return quota > 0 ? std::min(processors, quota) : processors;
}

} // namespace count
