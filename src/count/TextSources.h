#pragma once

#include "count/Buffers.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace count {

// A text source that cannot be opened or read; failure() says why.
using SourceError = platform::SystemError;

// The system calls a reader makes, replaceable so tests can inject failures.
struct ReaderIo
{
    // Reads at offset, or where the file stands for a negative offset; File::read when empty.
    platform::ReadCall read;
    // Called while a pipe, FIFO or socket has no data yet; may throw to give up waiting.
    std::function<void()> idle;
    // How long one wait for data lasts before idle() is called again.
    int waitSliceMs = 10;
};

// Reads a text file, or standard input for the empty name, in large chunks up to its physical
// end. An end mark in the bytes is for the reader's caller to honour: it finds the mark while it
// tallies, in the same pass.
class TextFileReader
{
public:
    static constexpr std::size_t kChunkSize = 64 * 1024;
    static_assert(kChunkSize % 2 == 0, "a UTF-16 unit must never straddle two chunks");

    // Throws SourceError when the file cannot be opened, or when standard input is not a pipe,
    // FIFO, socket or regular file.
    TextFileReader(const std::string& name, ReaderIo io);
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The next chunk of bytes; empty once the end is reached. Throws SourceError on a read
    // error. The chunk stays valid until the next call.
    std::span<const unsigned char> nextChunk();
    // True when the source can deliver text for ever or wait for it (not a regular file).
    bool isStream() const { return m_stream; }
    // True for a regular file opened by name, whose chunks can be read at any offset and in
    // any order, by any thread (standard input is read where it stands, for the next run).
    bool readsAtOffsets() const { return m_atOffsets; }
    // For such a file: the chunk of up to size bytes at offset, read into buffer (of size
    // bytes at least, page-aligned at best); empty at the end. Throws SourceError
    // on a read error. Safe on several threads at once.
    std::span<const unsigned char> chunkAt(std::int64_t offset, unsigned char* buffer,
                                           std::size_t size = kChunkSize) const;
    // For such a file: its size now, and a name that opens the very file this reader has open
    // (for a library that opens files itself).
    std::int64_t size() const;
    std::string path() const;
    // For such a file: nextChunk() goes on from offset, even after it came to the end.
    void continueAt(std::int64_t offset)
    {
        m_offset = offset;
        m_ended = false;
        m_readEarly = false;
    }
    // For such a file not read yet: reads its first chunk now, on whichever thread calls it
    // (so a helper can open and read a file while another thread counts the one before it).
    // The next nextChunk() gives that chunk, or throws its read error, without reading again.
    // Returns the chunk (empty on an error), valid as long as a chunk nextChunk gives. Anything
    // else reads nothing and returns nothing.
    std::span<const unsigned char> readFirstChunk();
    // Releases the file; standard input stays open. Throws SourceError when closing fails.
    void close();

private:
    void waitForData();

    ReaderIo m_io;
    std::optional<platform::File> m_file;
    bool m_stream = false;
    bool m_atOffsets = false;
    bool m_ended = false;
    std::int64_t m_offset = 0;
    // What readFirstChunk read: its size, or its error.
    bool m_readEarly = false;
    std::size_t m_earlySize = 0;
    std::exception_ptr m_earlyError;
    PageAlignedBuffer m_buffer;
};

// The size of the chunks a file is read in by two threads: even, so a UTF-16 unit never
// straddles two of them, and never 0. An odd size is refused where it is set.
class EvenChunkSize
{
public:
    constexpr EvenChunkSize(std::size_t bytes) : m_bytes(bytes)
    {
        if (bytes == 0 || bytes % 2 != 0)
            throw std::invalid_argument("a chunk size must be even and above 0");
    }
    constexpr operator std::size_t() const { return m_bytes; }

private:
    std::size_t m_bytes;
};

} // namespace count
