#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace count {

// A text source that cannot be opened or read; carries the system's error number.
class SourceError : public std::runtime_error
{
public:
    SourceError(const std::string& what, int error);
    int error() const { return m_error; }

private:
    int m_error;
};

// The size in bytes of the regular file of that name, or 0 for anything else (missing,
// unnamable, a folder, a device, a FIFO). Never opens the file, so it never blocks.
std::int64_t FileSizeOf(const std::string& name);

// The system calls a reader makes, replaceable so tests can inject failures.
struct ReaderIo
{
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> read;
    // Called while a pipe, FIFO or socket has no data yet; may throw to give up waiting.
    std::function<void()> idle;
    // How long one wait for data lasts before idle() is called again.
    int waitSliceMs = 10;
};

// Reads a text file, or standard input for the empty name, in large blocks up to its physical
// end. An end mark in the bytes is for the reader's caller to honour: it finds the mark while it
// tallies, in the same pass.
class TextFileReader
{
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    // Throws SourceError when the file cannot be opened, or when standard input is not a pipe,
    // FIFO, socket or regular file.
    TextFileReader(const std::string& name, ReaderIo io);
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The next stretch of bytes; empty once the end is reached. Throws SourceError on a
    // read error. The stretch stays valid until the next call.
    std::span<const unsigned char> nextBlock();
    // The same, read into buffer (kBlockSize bytes at least, page-aligned at best).
    std::span<const unsigned char> nextBlockInto(unsigned char* buffer);
    // True when the source can deliver text for ever or wait for it (not a regular file).
    bool isStream() const { return m_stream; }
    // Releases the file; standard input stays open. Throws SourceError when closing fails.
    void close();

private:
    void waitForData();

    ReaderIo m_io;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_stream = false;
    bool m_ended = false;
    struct AlignedFree
    {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char[], AlignedFree> m_buffer;
};

// Lowers the calling thread to work only on a processor nothing else wants: a helper thread of
// a run must never take a processor from the window's thread, or from the rest of the system.
void runOnSpareProcessor();

// Waits on the calling thread until ready() holds: a short spin, then naps of a few hundred
// microseconds at most, with waiting() called after each, so a window's thread waiting on a
// helper still handles its messages however long the helper is held up.
void waitCalling(const std::function<bool()>& ready, const std::function<void()>& waiting);

// Reads a regular file's blocks ahead on a second thread, a few blocks at most, so the kernel's
// copy of one block overlaps the count of the ones before it. Blocks come in their order, and
// a read error in the place of its block. Nothing of the reader may be used meanwhile; the
// reading stops when this goes.
class ReadAhead
{
public:
    static constexpr std::uint32_t kSlots = 4;

    // While a block is awaited, waiting() is called every few hundred microseconds. Throws
    // std::system_error when no thread can be had.
    ReadAhead(TextFileReader& reader, std::function<void()> waiting);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // As TextFileReader::nextBlock: empty at the end, the read's error in its place, and the
    // block valid until the next call.
    std::span<const unsigned char> nextBlock();

private:
    struct Slot
    {
        std::span<const unsigned char> block;
        std::exception_ptr error;
    };
    void readAll(std::stop_token stop);

    TextFileReader& m_reader;
    std::function<void()> m_waiting;
    std::unique_ptr<unsigned char[], void (*)(void*)> m_ring;
    std::array<Slot, kSlots> m_slots;
    // Blocks read, and blocks the counting is done with; they only grow (modulo 2^32).
    std::atomic<std::uint32_t> m_read{0};
    std::atomic<std::uint32_t> m_done{0};
    std::uint32_t m_next = 0;
    bool m_ended = false;
    std::jthread m_thread;
};

} // namespace count
