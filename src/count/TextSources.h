#pragma once

#include "count/Handoff.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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
    // For such a file: the block of up to size bytes at offset, read into buffer (of size
    // bytes at least, page-aligned at best); empty at the end. Throws SourceError
    // on a read error. Safe on several threads at once.
    std::span<const unsigned char> blockAt(std::int64_t offset, unsigned char* buffer,
                                           std::size_t size = kBlockSize) const;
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

// Reads a regular file's blocks on two threads at once, each block digested by the thread
// that read it while the bytes are still in that processor's cache: what passes between the
// threads is the digest, never the block. The caller's thread takes the digests in file order
// and is never held up by the helper: a block the helper has not claimed, the caller reads and
// digests itself, and one the helper is at gets a short grace and is then done again (see
// Handoff). A read error comes in the place of its block. The blocks go as far as the first
// short one (the file's end as it stood then); the caller reads on from end() in turn, as for a
// file still being written. Nothing of the reader may be used meanwhile; the helper stops when
// this goes.
template <class Digest> class ReadAhead
{
public:
    // How many blocks either thread may be ahead of the block the caller takes: enough to keep
    // the helper busy through a few milliseconds off the processor of either thread (the
    // caller handling its messages, or a busy machine's scheduler), and each slot holds a
    // digest only.
    static constexpr std::size_t kDefaultSlots = 512;
    // Larger than the reader's own blocks: each read is a system call, and a block this size
    // still stays in a processor's second-level cache while it is tallied.
    static constexpr std::size_t kDefaultBlockSize = 256 * 1024;

    // Fills the digest of a block (empty past the end) and says whether blocks after it are
    // worth reading at all. Called on either thread; must not throw.
    using DigestFn = std::function<bool(std::span<const unsigned char> block, Digest& digest)>;

    struct Block
    {
        std::size_t size = 0;
        Digest digest{};
    };

    // Blocks of blockSize bytes from offset `from` on, of a reader that readsAtOffsets(), with
    // `slots` digests ahead at most. Throws std::system_error when no thread can be had.
    ReadAhead(TextFileReader& reader, std::int64_t from, std::chrono::nanoseconds patience,
              DigestFn digest, std::size_t slots = kDefaultSlots,
              std::size_t blockSize = kDefaultBlockSize)
        : m_reader(reader), m_from(from), m_end(from), m_blockSize(blockSize),
          m_digest(std::move(digest)), m_helperBuffer(allocateBlock(blockSize)),
          m_ownBuffer(allocateBlock(blockSize)), m_slots(slots), m_own(slots)
    {
        // This thread does the first block itself: the helper is only starting by then.
        m_handoff = std::make_unique<Handoff>(
            1, UINT64_MAX, slots, patience, [this](std::uint64_t k, Handoff::Worker worker) {
                return fill(
                    k, (worker == Handoff::Worker::Helper ? m_helperBuffer : m_ownBuffer).get(),
                    slotOf(k, worker));
            });
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, in file order; nullptr after the short block that ends them. Throws the
    // read's SourceError in the place of its block, and nothing comes after it. The block
    // stays valid until the next call.
    const Block* next()
    {
        if (m_ended)
            return nullptr;
        const std::uint64_t k = m_next++;
        const Slot* slot = &slotOf(k, m_handoff->take(k));
        if (slot->error) {
            m_ended = true;
            std::rethrow_exception(slot->error);
        }
        m_end = offsetOf(k) + static_cast<std::int64_t>(slot->block.size);
        m_ended = slot->block.size < m_blockSize;
        return &slot->block;
    }

    // Where the blocks handed out so far end.
    std::int64_t end() const { return m_end; }

private:
    struct Slot
    {
        Block block;
        std::exception_ptr error;
    };
    struct Free
    {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<unsigned char[], Free>;

    static Buffer allocateBlock(std::size_t size)
    {
        // aligned_alloc wants a multiple of the alignment.
        Buffer buffer(
            static_cast<unsigned char*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)));
        if (!buffer)
            throw std::bad_alloc();
        return buffer;
    }

    // Where the worker that did block k left it.
    Slot& slotOf(std::uint64_t k, Handoff::Worker worker)
    {
        std::vector<Slot>& ring = worker == Handoff::Worker::Helper ? m_slots : m_own;
        return ring[k % ring.size()];
    }

    std::int64_t offsetOf(std::uint64_t k) const
    {
        return m_from + static_cast<std::int64_t>(k * m_blockSize);
    }

    bool fill(std::uint64_t k, unsigned char* buffer, Slot& slot) const
    {
        slot.error = nullptr;
        try {
            const std::span<const unsigned char> bytes =
                m_reader.blockAt(offsetOf(k), buffer, m_blockSize);
            slot.block.size = bytes.size();
            return m_digest(bytes, slot.block.digest) && bytes.size() == m_blockSize;
        } catch (...) {
            slot.block.size = 0;
            slot.error = std::current_exception();
            return false;
        }
    }

    TextFileReader& m_reader;
    const std::int64_t m_from;
    std::int64_t m_end;
    const std::size_t m_blockSize;
    DigestFn m_digest;
    // One buffer per thread, each reused block after block, so it stays in that thread's cache.
    Buffer m_helperBuffer;
    Buffer m_ownBuffer;
    // The blocks each thread did, by the ring's rule (see Handoff).
    std::vector<Slot> m_slots;
    std::vector<Slot> m_own;
    std::uint64_t m_next = 0;
    bool m_ended = false;
    // Last, so the helper is gone before what it writes into.
    std::unique_ptr<Handoff> m_handoff;
};

} // namespace count
