#include "count/TextFile.h"

#include "count/FileHead.h"
#include "count/ReadAhead.h"
#include "count/Sources.h"
#include "count/TextCounters.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace count {

namespace {

// Reads a text file's chunks into a counter, in turn or, for a long regular file, on two
// threads; keeps the window live and the bar at the bytes read.
class TextFile
{
public:
    // A helper thread given is used for the reads ahead instead of a thread of their own.
    TextFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io,
             HelperThread* helper)
        : m_reader(reader), m_size(size), m_pacer(pacer), m_io(io), m_helper(helper)
    {
    }

    // Bytes of the file that are no text (a byte-order mark): read, but not counted.
    void skip(std::size_t bytes) { m_read += static_cast<std::int64_t>(bytes); }

    // Counts the text from head (the file's first bytes past any mark) to its end or its end
    // mark.
    template <class Counter> void count(Counter& counter, std::span<const unsigned char> head)
    {
        if (!head.empty() && !addInTurn(counter, head))
            return;
        // A long regular file is read and tallied by two threads, each chunk on the thread that
        // read it. The first chunk went first: it told what the file holds.
        const bool wholeFirstChunk = static_cast<std::size_t>(m_read) == TextFileReader::kChunkSize;
        if (m_reader.readsAtOffsets() && wholeFirstChunk && m_size >= m_io.readAheadFrom &&
            processorsFor(m_io) > 1 && !countAhead(counter))
            return;
        countInTurn(counter);
    }

    // How many bytes of text were read: up to an end mark, and a mark the text starts with.
    std::int64_t read() const { return m_read; }

private:
    // Says whether the text goes on after the chunk.
    template <class Counter> bool addInTurn(Counter& counter, std::span<const unsigned char> chunk)
    {
        m_read += static_cast<std::int64_t>(counter.add(chunk, m_pacer.skipSpaces()));
        if (counter.ended())
            return false;
        m_pacer.step(m_read);
        return true;
    }

    template <class Counter> void countInTurn(Counter& counter)
    {
        for (auto chunk = m_reader.nextChunk(); !chunk.empty(); chunk = m_reader.nextChunk())
            if (!addInTurn(counter, chunk))
                return;
    }

    // Says whether the text goes on after the chunks read ahead, at the file's end as it stood.
    template <class Counter> bool countAhead(Counter& counter)
    {
        using Tally = typename Counter::Tally;
        // Per worker, so no state passes between the threads or outlives the run.
        std::array<typename Counter::Tallier, 2> talliers{typename Counter::Tallier(counter),
                                                          typename Counter::Tallier(counter)};
        // No more slots than the file has chunks (and one for the end): the rings are made
        // anew for each file, and a job of many files of a MiB would spend more on making them
        // than on reading.
        const std::size_t chunksLeft =
            static_cast<std::size_t>(std::max<std::int64_t>(m_size - m_read, 0)) /
            m_io.aheadChunkSize;
        const std::size_t slots = std::min(ReadAhead<Tally>::kDefaultSlots, chunksLeft + 2);
        std::optional<ReadAhead<Tally>> ahead;
        try {
            ahead.emplace(
                m_reader, m_read, m_io.helperPatience,
                [&talliers](std::span<const unsigned char> chunk, Worker worker, Tally& tally) {
                    tally = talliers[static_cast<int>(worker)](chunk);
                    return !tally.ended;
                },
                slots, m_io.aheadChunkSize, m_helper);
        } catch (const std::system_error&) {
            return true; // no thread to be had: this one reads the rest in turn
        }
        while (const auto* chunk = ahead->next()) {
            m_read += static_cast<std::int64_t>(counter.join(chunk->tally, m_pacer.skipSpaces()));
            if (counter.ended())
                return false;
            m_pacer.step(m_read);
        }
        // A file still being written is read on in turn.
        m_reader.continueAt(ahead->end());
        return true;
    }

    TextFileReader& m_reader;
    const std::int64_t m_size;
    Pacer& m_pacer;
    const RunIo& m_io;
    HelperThread* const m_helper;
    std::int64_t m_read = 0;
};

template <class Counter>
std::int64_t countWith(TextFile& file, std::span<const unsigned char> text, bool form)
{
    Counter counter(form);
    file.count(counter, text);
    return counter.result();
}

} // namespace

// Counts the file open in reader, whose size was size when the run looked, up to the bar at its
// end; a close ends it if endless (see Pacer), and always while it is read as a document. With
// textOnly, a file that holds neither a document nor text (a NUL among its first bytes, where
// text has none) is left alone. A long text file is read on two threads, the second one
// helper's when one is given. With archive, a zip that is an archive of files is counted as
// its entries (see countArchive).
FileOutcome countOpenFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io,
                          bool endless, bool textOnly, HelperThread* helper,
                          const ArchiveLines* archive)
{
    pacer.startSource(endless);
    const std::size_t wanted = headSize(io);
    std::vector<unsigned char> room;
    std::span<const unsigned char> head = readHead(reader, wanted, room);
    if (const documents::Kind kind = documentIn(head, io); kind != documents::Kind::Text) {
        try {
            // Unpacking a document may take far longer than its size suggests (a zip bomb
            // inflates to gigabytes): a close ends its run, as a stream's.
            pacer.startSource(true);
            if (kind == documents::Kind::Zip && archive && io.openArchive &&
                reader.readsAtOffsets() &&
                countArchive(reader, head, archive->shown, pacer, io, archive->line))
                return {0, false, true};
            const DocumentCount document = countDocument(kind, reader, head, size, pacer, io);
            pacer.finish(document.position);
            return {document.characters, false};
        } catch (const documents::NotADocument&) {
            // Counted as a text file after all (a zip of pictures, say), from its first byte.
            if (!reader.readsAtOffsets())
                throw;
            if (textOnly)
                return {0, true};
            reader.continueAt(0);
            head = readHead(reader, wanted, room);
            pacer.startSource(endless);
        }
    }
    const TextHead text = textIn(head);
    if (textOnly && !holdsText(head, text))
        return {0, true};
    const FileHolds holds = text.holds;
    TextFile file(reader, size, pacer, io, helper);
    file.skip(text.mark);
    const std::span<const unsigned char> body = head.subspan(text.mark);
    std::int64_t characters = 0;
    switch (holds) {
    case FileHolds::EightBitText:
    case FileHolds::EightBitTextWithUtf8Mark:
        characters =
            countWith<ByteCounter>(file, body, holds == FileHolds::EightBitTextWithUtf8Mark);
        break;
    case FileHolds::Utf16LittleEndian:
    case FileHolds::Utf16BigEndian:
        characters = countWith<Utf16Counter>(file, body, holds == FileHolds::Utf16LittleEndian);
        break;
    }
    pacer.finish(file.read());
    return {characters, false};
}

// A reader's system calls as the run's, its waits for a slow stream spent handling messages.
ReaderIo readerIoOf(Pacer& pacer, const RunIo& io)
{
    ReaderIo readerIo;
    readerIo.read = io.read;
    readerIo.idle = [&pacer] { pacer.wait(); };
    return readerIo;
}

} // namespace count
