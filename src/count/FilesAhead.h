#pragma once

#include "count/CountRun.h"
#include "count/FileChoice.h"
#include "count/Handoff.h"
#include "count/Pacer.h"
#include "count/TextCounters.h"
#include "count/TextSources.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace count {

// A file of a job made ready ahead of its turn. A text file of 8-bit text up to
// kWholeFileBytes is read to its end and tallied chunk by chunk, so its turn only joins the
// tallies (with the options as they stand then); any other file is opened and its first chunk
// read, and its turn counts it as a lone file is counted.
struct Prepared
{
    // Moved out by the window's thread, although the slot is handed over as const: the helper
    // writes the slot again only once that thread has taken files past it.
    mutable std::unique_ptr<TextFileReader> reader;
    std::exception_ptr error;
    // Found in a folder and neither text nor a document.
    bool skipped = false;
    // Tallied: the text begins with the UTF-8 signature, of mark bytes, and the tallies follow.
    bool tallied = false;
    bool utf8Mark = false;
    std::size_t mark = 0;
    std::vector<ByteCounter::Tally> tallies;
};

// The files of a job made ready by a helper thread ahead of the window's thread, which meanwhile
// joins or counts the files before them: for a job of many files, opening, reading and tallying
// them is all the work, and the two threads share it file by file. As with the chunks of one
// file (see Handoff), the window's thread never waits long for the helper: a file the helper
// has not come to yet, it makes ready itself, and while the helper is at the file it wants, it
// does the next ones.
class FilesAhead
{
public:
    // Far enough ahead to ride out a few milliseconds of the window's thread handling its
    // messages; each file ahead holds a descriptor and a reader's buffer, or its tallies.
    static constexpr std::uint64_t kFilesAhead = 32;
    // A file takes far longer than a chunk: the window's thread waits this long, doing files
    // after it meanwhile, before it does the helper's file over again.
    static constexpr std::chrono::milliseconds kPatience{2};
    // Helper threads at most, where the process may use a processor more for each: reading a
    // file in the page cache and tallying it take one thread about as long as the window's
    // thread takes to join a few dozen files' tallies, so more helpers would mostly wait.
    static constexpr unsigned kHelpers = 3;

    FilesAhead(const Job& job, const std::vector<std::int64_t>& sizes, Pacer& pacer,
               const RunIo& io);

    // File k, taken in order. Throws what opening or reading it threw.
    const Prepared& take(std::size_t k);

private:
    // Must not throw: on the helper thread, the error goes to the slot.
    void prepare(std::uint64_t k, Worker worker, Prepared& slot);
    // Tallies a file of 8-bit text to its end as it stands, read into this worker's buffer
    // (which stays in its processor's cache file after file); says whether it did (not for a
    // document or UTF-16 text, whose first bytes were read for nothing then).
    bool tally(TextFileReader& reader, bool textOnly, Worker worker, Prepared& slot);

    const Job& m_job;
    const std::vector<std::int64_t>& m_sizes;
    Pacer& m_pacer;
    const RunIo& m_io;
    Prepared m_own;
    // Per worker (the owner's first), each reused file after file.
    std::vector<PageAlignedBuffer> m_buffers;
    std::optional<Handoff<Prepared>> m_handoff;
};

// A file a helper tallied, joined in its turn: as a lone file's count counts it, chunk by chunk.
std::int64_t joinTallies(const Prepared& prepared, Pacer& pacer);

} // namespace count
