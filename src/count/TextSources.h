#pragma once

#include "count/Handoff.h"

#include <array>
#include <atomic>
#include <chrono>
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
    // Reads at offset, or where the descriptor stands for a negative offset (pread or read);
    // those when empty. May be called from a helper thread.
    std::function<ssize_t(int fd, void* buffer, std::size_t size, std::int64_t offset)> read;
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
    // True when the source can deliver text for ever or wait for it (not a regular file).
    bool isStream() const { return m_stream; }
    // True for a regular file opened by name, whose blocks can be read at any offset and in
    // any order, by any thread (standard input is read where it stands, for the next run).
    bool readsAtOffsets() const { return m_atOffsets; }
    // For such a file: the block of up to kBlockSize bytes at offset, read into buffer
    // (kBlockSize bytes at least, page-aligned at best); empty at the end. Throws SourceError
    // on a read error. Safe on several threads at once.
    std::span<const unsigned char> blockAt(std::int64_t offset, unsigned char* buffer) const;
    // For such a file: nextBlock() goes on from offset.
    void continueAt(std::int64_t offset) { m_offset = offset; }
    // Releases the file; standard input stays open. Throws SourceError when closing fails.
    void close();

private:
    void waitForData();

    ReaderIo m_io;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_stream = false;
    bool m_atOffsets = false;
    bool m_ended = false;
    std::int64_t m_offset = 0;
    struct AlignedFree
    {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char[], AlignedFree> m_buffer;
};

// How many processors this process may use: those its affinity mask allows, fewer where its
// control group's CPU quota allows less (at least one).
unsigned usableProcessors();

// Reads a regular file's blocks ahead on a second thread, a ring of a few blocks at most, so the
// kernel's copy of one block overlaps the count of the ones before it. The caller's thread is
// never held up by the helper: a block the helper has not read in time it reads itself. Blocks
// come in their order, and a read error in the place of its block; after a short block (the
// file's end as it stood, or a file still being written) the rest is read in turn. Nothing of
// the reader may be used meanwhile; the reading stops when this goes.
class ReadAhead
{
public:
    static constexpr std::uint32_t kSlots = 4;

    // For a reader that readsAtOffsets(). The caller waits at most patience for a block the
    // helper is reading at that moment. Throws std::system_error when no thread can be had.
    ReadAhead(TextFileReader& reader, std::chrono::nanoseconds patience);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // As TextFileReader::nextBlock: empty at the end, the read's error in its place, and the
    // block valid until the next call.
    std::span<const unsigned char> nextBlock();

private:
    struct Block
    {
        std::span<const unsigned char> bytes;
        std::exception_ptr error;
    };
    Block readBlock(std::uint64_t index, unsigned char* buffer) const;

    TextFileReader& m_reader;
    std::unique_ptr<unsigned char[], void (*)(void*)> m_ring;
    // Where this thread reads a block itself.
    std::unique_ptr<unsigned char[], void (*)(void*)> m_own;
    std::array<Block, kSlots> m_slots;
    std::uint64_t m_next = 0;
    bool m_inTurn = false;
    bool m_ended = false;
    // Last, so the helper is gone before what it writes into.
    std::unique_ptr<Handoff> m_handoff;
};

} // namespace count
