#include "count/TextSources.h"

#include "count/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <immintrin.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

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

TextFileReader::TextFileReader(const std::string& name, ReaderIo io)
    // Page-aligned: the kernel copies into it and the vector loops read it a cache line at a
    // time; a misaligned buffer splits every load across two lines.
    : m_io(std::move(io)),
      m_buffer(static_cast<unsigned char*>(std::aligned_alloc(4096, kBlockSize)))
{
    if (!m_buffer)
        throw std::bad_alloc();
    if (!m_io.read)
        m_io.read = ::read;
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
}

void TextFileReader::AlignedFree::operator()(unsigned char* p) const
{
    std::free(p);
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

std::span<const unsigned char> TextFileReader::nextBlock()
{
    return nextBlockInto(m_buffer.get());
}

std::span<const unsigned char> TextFileReader::nextBlockInto(unsigned char* buffer)
{
    while (!m_ended) {
        // Pipes and FIFOs are waited on in slices, so the window lives while no data comes.
        if (m_stream)
            waitForData();
        ssize_t n = m_io.read(m_fd, buffer, kBlockSize);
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
        return {buffer, static_cast<std::size_t>(n)};
    }
    return {};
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

void runOnSpareProcessor()
{
    // Linux gives such a thread only a processor nothing else wants, and puts a waking task on
    // its processor first. Where that cannot be had, the thread merely competes as usual.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

namespace {

// True when ready() comes to hold within a short spin: the other thread usually answers within
// a block's time, too soon to be worth a sleep.
template <typename Ready> bool spinUntil(Ready ready)
{
    for (int spin = 0; spin < 4096; ++spin) {
        if (ready())
            return true;
        _mm_pause();
    }
    return false;
}

// Waits until ready(counter's value) holds: a short spin, then asleep until the counter moves.
template <typename Ready> void waitUntil(const std::atomic<std::uint32_t>& counter, Ready ready)
{
    if (spinUntil([&] { return ready(counter.load(std::memory_order_acquire)); }))
        return;
    for (;;) {
        const std::uint32_t seen = counter.load(std::memory_order_acquire);
        if (ready(seen))
            return;
        counter.wait(seen, std::memory_order_acquire);
    }
}

} // namespace

void waitCalling(const std::function<bool()>& ready, const std::function<void()>& waiting)
{
    if (spinUntil(ready))
        return;
    for (auto nap = std::chrono::microseconds(20); !ready();
         nap = std::min(2 * nap, std::chrono::microseconds(320))) {
        std::this_thread::sleep_for(nap);
        if (waiting)
            waiting();
    }
}

ReadAhead::ReadAhead(TextFileReader& reader, std::function<void()> waiting)
    : m_reader(reader), m_waiting(std::move(waiting)),
      m_ring(static_cast<unsigned char*>(
                 std::aligned_alloc(4096, kSlots * TextFileReader::kBlockSize)),
             std::free)
{
    if (!m_ring)
        throw std::bad_alloc();
    m_thread = std::jthread([this](std::stop_token stop) { readAll(stop); });
}

ReadAhead::~ReadAhead()
{
    m_thread.request_stop();
    // Wakes the reading thread should it wait for a free slot; the counting is over.
    m_done.fetch_add(1, std::memory_order_release);
    m_done.notify_one();
    m_thread.join();
}

void ReadAhead::readAll(std::stop_token stop)
{
    runOnSpareProcessor();
    for (std::uint32_t k = 0;; ++k) {
        // Slot k is free once the counting is done with the block kSlots before it.
        waitUntil(m_done,
                  [&](std::uint32_t done) { return stop.stop_requested() || k - done < kSlots; });
        if (stop.stop_requested())
            return;
        Slot& slot = m_slots[k % kSlots];
        try {
            slot.block =
                m_reader.nextBlockInto(m_ring.get() + (k % kSlots) * TextFileReader::kBlockSize);
            slot.error = nullptr;
        } catch (...) {
            slot.block = {};
            slot.error = std::current_exception();
        }
        const bool last = slot.block.empty();
        m_read.store(k + 1, std::memory_order_release);
        if (last)
            return;
    }
}

std::span<const unsigned char> ReadAhead::nextBlock()
{
    if (m_ended)
        return {};
    // The block handed out last is done with.
    if (m_next > 0) {
        m_done.store(m_next, std::memory_order_release);
        m_done.notify_one();
    }
    const std::uint32_t k = m_next++;
    // The reading thread may be held up for long (a slow disk, or a machine busy elsewhere),
    // and the caller may owe its window a round of messages meanwhile.
    waitCalling([this, k] { return m_read.load(std::memory_order_acquire) - k - 1 < kSlots; },
                m_waiting);
    const Slot& slot = m_slots[k % kSlots];
    if (slot.error) {
        m_ended = true;
        std::rethrow_exception(slot.error);
    }
    m_ended = slot.block.empty();
    return slot.block;
}

} // namespace count
