#include "count/FilesAhead.h"

#include "count/FileHead.h"
#include "count/Sources.h"
#include "count/TextFile.h"

#include <algorithm>
#include <span>
#include <system_error>

namespace count {

namespace {

// Small enough that one thread does a whole file in well under a millisecond, so the window's
// thread, doing files ahead while it waits for the helper's, stays live.
constexpr std::int64_t kWholeFileBytes = std::int64_t{4} << 20;

// Whether the file open in reader, sized so when it was chosen, is read whole ahead of its turn.
// A size of 0 may be a file that another handle had open then (see platform::fileSizeOf): read
// whole, a long one would hold the window's thread for as long as it takes, so its own handle
// says.
bool readWholeAhead(const TextFileReader& reader, std::int64_t size)
{
    try {
        return (size > 0 ? size : reader.size()) <= kWholeFileBytes;
    } catch (const platform::SystemError&) {
        return false;
    }
}

} // namespace

FilesAhead::FilesAhead(const Job& job, const std::vector<std::int64_t>& sizes, Pacer& pacer,
                       const RunIo& io)
    : m_job(job), m_sizes(sizes), m_pacer(pacer), m_io(io)
{
    const unsigned processors = processorsFor(io);
    const auto helpers = static_cast<unsigned>(
        std::min<std::size_t>({kHelpers, processors - 1, job.files.size() - 1}));
    m_buffers.resize(1 + std::max(helpers, 1u));
    if (job.files.size() < 2 || processors < 2)
        return;
    try {
        m_handoff.emplace(
            1, job.files.size(), kFilesAhead,
            std::max<std::chrono::nanoseconds>(io.helperPatience, kPatience),
            [this](std::uint64_t k, Worker worker, Prepared& slot) {
                prepare(k, worker, slot);
                return true;
            },
            helpers);
    } catch (const std::system_error&) {
        // No thread to be had: each file is made ready in its turn.
    }
}

const Prepared& FilesAhead::take(std::size_t k)
{
    const Prepared& prepared =
        m_handoff ? m_handoff->take(k) : (prepare(k, Worker::Owner, m_own), m_own);
    if (prepared.error)
        std::rethrow_exception(prepared.error);
    return prepared;
}

void FilesAhead::prepare(std::uint64_t k, Worker worker, Prepared& slot)
{
    slot.reader.reset();
    slot.error = nullptr;
    slot.skipped = slot.tallied = false;
    slot.tallies.clear();
    const ChosenFile& file = m_job.files[k];
    if (file.failure || file.special)
        return;
    try {
        // A stream's reader is only opened here: it is read, and waited for, in its turn.
        auto reader = std::make_unique<TextFileReader>(file.path, readerIoOf(m_pacer, m_io));
        if (reader->readsAtOffsets() && readWholeAhead(*reader, m_sizes[k]) &&
            tally(*reader, file.inFolder, worker, slot)) {
            reader->close();
            return;
        }
        reader->readFirstChunk();
        slot.reader = std::move(reader);
    } catch (...) {
        slot.reader.reset();
        slot.tallies.clear();
        slot.error = std::current_exception();
    }
}

bool FilesAhead::tally(TextFileReader& reader, bool textOnly, Worker worker, Prepared& slot)
{
    PageAlignedBuffer& buffer = m_buffers[static_cast<int>(worker)];
    if (!buffer)
        buffer = pageAlignedBuffer(m_io.aheadChunkSize);
    std::span<const unsigned char> chunk = reader.chunkAt(0, buffer.get(), m_io.aheadChunkSize);
    // A document's first bytes come in one chunk of a regular file, unless it is shorter.
    if (documentIn(chunk, m_io) != documents::Kind::Text)
        return false;
    // Told by the first bytes a lone file's count reads at once, as it is told there.
    const std::span<const unsigned char> head =
        chunk.first(std::min(chunk.size(), TextFileReader::kChunkSize));
    const TextHead text = textIn(head);
    if (text.holds != FileHolds::EightBitText && text.holds != FileHolds::EightBitTextWithUtf8Mark)
        return false;
    if (textOnly && !holdsText(head, text)) {
        slot.skipped = true;
        return true;
    }
    slot.utf8Mark = text.holds == FileHolds::EightBitTextWithUtf8Mark;
    slot.mark = text.mark;
    // Its own counter: a tallier only reads whether the text is known not to be UTF-8.
    const ByteCounter scratch(slot.utf8Mark);
    ByteCounter::Tallier tallier(scratch);
    auto offset = static_cast<std::int64_t>(chunk.size());
    // A regular file's read comes short only at its end (as it stands then).
    bool more = chunk.size() == m_io.aheadChunkSize;
    chunk = chunk.subspan(slot.mark);
    for (;;) {
        slot.tallies.push_back(tallier(chunk));
        if (slot.tallies.back().ended || !more)
            break;
        chunk = reader.chunkAt(offset, buffer.get(), m_io.aheadChunkSize);
        if (chunk.empty())
            break;
        more = chunk.size() == m_io.aheadChunkSize;
        offset += static_cast<std::int64_t>(chunk.size());
    }
    slot.tallied = true;
    return true;
}

std::int64_t joinTallies(const Prepared& prepared, Pacer& pacer)
{
    ByteCounter counter(prepared.utf8Mark);
    auto read = static_cast<std::int64_t>(prepared.mark);
    for (const ByteCounter::Tally& tally : prepared.tallies) {
        read += static_cast<std::int64_t>(counter.join(tally, pacer.skipSpaces()));
        if (counter.ended())
            break;
        pacer.step(read);
    }
    pacer.finish(read);
    return counter.result();
}

} // namespace count
