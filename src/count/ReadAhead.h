#pragma once

#include "count/Buffers.h"
#include "count/Handoff.h"
#include "count/TextSources.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>

namespace count {

// Reads a regular file's chunks on two threads at once, each chunk tallied by the thread that
// read it while the bytes are still in that processor's cache: what passes between the threads
// is the tally, never the bytes. The caller's thread takes the tallies in file order and is
// never held up by the helper (see Handoff). A read error comes in the place of its chunk. The
// chunks go as far as the first short one (the file's end as it stood then); the caller reads on
// from end() in turn, as for a file still being written. Nothing of the reader may be used
// meanwhile; the helper stops when this goes.
template <class Tally> class ReadAhead
{
public:
    // How many chunks either thread may be ahead of the chunk the caller takes: enough to keep
    // the helper busy through a few milliseconds off the processor of either thread (the
    // caller handling its messages, or a busy machine's scheduler), and each slot holds a tally
    // only.
    static constexpr std::size_t kDefaultSlots = 512;
    // Larger than the reader's own chunks: each read is a system call, and a chunk this size
    // still stays in a processor's second-level cache while it is tallied.
    static constexpr std::size_t kDefaultChunkSize = 256 * 1024;

    // Fills the tally of a chunk (empty past the end) and says whether chunks after it are
    // worth reading at all. Called on either thread, which worker tells; must not throw.
    using TallyFn =
        std::function<bool(std::span<const unsigned char> chunk, Worker worker, Tally& tally)>;

    struct Chunk
    {
        std::size_t size = 0;
        Tally tally{};
    };

    // Chunks of chunkSize bytes from offset `from` on, of a reader that readsAtOffsets(), with
    // `slots` tallies ahead at most; the helper works on thread when one is given. Throws
    // std::system_error when no thread can be had.
    ReadAhead(TextFileReader& reader, std::int64_t from, std::chrono::nanoseconds patience,
              TallyFn tally, std::size_t slots = kDefaultSlots,
              std::size_t chunkSize = kDefaultChunkSize, HelperThread* thread = nullptr)
        : m_reader(reader), m_from(from), m_end(from), m_chunkSize(chunkSize),
          m_tally(std::move(tally)), m_buffers{pageAlignedBuffer(chunkSize),
                                               pageAlignedBuffer(chunkSize)}
    {
        // This thread does the first chunk itself: the helper is only starting by then.
        m_handoff = std::make_unique<Handoff<Slot>>(
            1, UINT64_MAX, slots, patience,
            [this](std::uint64_t k, Worker worker, Slot& slot) { return fill(k, worker, slot); },
            thread);
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk, in file order; nullptr after the short chunk that ends them. Throws the
    // read's SourceError in the place of its chunk, and nothing comes after it. The chunk
    // stays valid until the next call.
    const Chunk* next()
    {
        if (m_ended)
            return nullptr;
        const std::uint64_t k = m_next++;
        const Slot& slot = m_handoff->take(k);
        if (slot.error) {
            m_ended = true;
            std::rethrow_exception(slot.error);
        }
        m_end = offsetOf(k) + static_cast<std::int64_t>(slot.chunk.size);
        m_ended = slot.chunk.size < m_chunkSize;
        return &slot.chunk;
    }

    // Where the chunks handed out so far end.
    std::int64_t end() const { return m_end; }

private:
    struct Slot
    {
        Chunk chunk;
        std::exception_ptr error;
    };
    std::int64_t offsetOf(std::uint64_t k) const
    {
        return m_from + static_cast<std::int64_t>(k * m_chunkSize);
    }

    bool fill(std::uint64_t k, Worker worker, Slot& slot) const
    {
        slot.error = nullptr;
        try {
            const std::span<const unsigned char> bytes = m_reader.chunkAt(
                offsetOf(k), m_buffers[static_cast<int>(worker)].get(), m_chunkSize);
            slot.chunk.size = bytes.size();
            return m_tally(bytes, worker, slot.chunk.tally) && bytes.size() == m_chunkSize;
        } catch (...) {
            slot.chunk.size = 0;
            slot.error = std::current_exception();
            return false;
        }
    }

    TextFileReader& m_reader;
    const std::int64_t m_from;
    std::int64_t m_end;
    const std::size_t m_chunkSize;
    TallyFn m_tally;
    // One buffer per worker, each reused chunk after chunk, so it stays in that thread's cache.
    PageAlignedBuffer m_buffers[2];
    std::uint64_t m_next = 0;
    bool m_ended = false;
    // Last, so the helper is gone before what it writes into.
    std::unique_ptr<Handoff<Slot>> m_handoff;
};

} // namespace count
