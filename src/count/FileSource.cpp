#include "count/ReadAhead.h"
#include "count/Sniffer.h"
#include "count/Sources.h"
#include "count/TextCounters.h"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>
#include <vector>

namespace count {

namespace {

// The first chunk of a file, or, where a pipe delivers fewer bytes than the sniffer wants, the
// first reads gathered until it has them (or the end came).
std::span<const unsigned char> readHead(TextFileReader& reader, std::size_t wanted,
                                        std::vector<unsigned char>& room)
{
    const std::span<const unsigned char> first = reader.nextChunk();
    if (first.size() >= wanted || first.empty())
        return first;
    room.assign(first.begin(), first.end());
    while (room.size() < wanted) {
        const std::span<const unsigned char> more = reader.nextChunk();
        if (more.empty())
            break;
        room.insert(room.end(), more.begin(), more.end());
    }
    return room;
}

// Reads a text file's chunks into a counter, in turn or, for a long regular file, on two
// threads; keeps the window live and the bar at the bytes read.
class TextFile
{
public:
    TextFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io)
        : m_reader(reader), m_size(size), m_pacer(pacer), m_io(io)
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
        std::optional<ReadAhead<Tally>> ahead;
        try {
            ahead.emplace(
                m_reader, m_read, m_io.helperPatience,
                [&talliers](std::span<const unsigned char> chunk, Worker worker, Tally& tally) {
                    tally = talliers[static_cast<int>(worker)](chunk);
                    return !tally.ended;
                },
                ReadAhead<Tally>::kDefaultSlots, m_io.aheadChunkSize);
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

std::int64_t countFile(Window& window, Pacer& pacer, const RunIo& io,
                       std::optional<TextFileReader>& reader)
{
    const std::int64_t size = FileSizeOf(window.fileName());
    pacer.setMaximum(size);
    ReaderIo readerIo;
    readerIo.read = io.read;
    readerIo.idle = [&pacer] { pacer.wait(); };
    reader.emplace(window.fileName(), std::move(readerIo));
    pacer.startSource(reader->isStream());

    // A document is told by more first bytes than a text's marks.
    const bool documents = io.sniffDocument && io.readDocument;
    const std::size_t wanted = documents ? std::max(kHeadSize, documents::kSniffSize) : kHeadSize;
    std::vector<unsigned char> room;
    std::span<const unsigned char> head = readHead(*reader, wanted, room);
    if (const auto kind = documents ? io.sniffDocument(head) : documents::Kind::Text;
        kind != documents::Kind::Text) {
        try {
            // Unpacking a document may take far longer than its size suggests (a zip bomb
            // inflates to gigabytes): a close ends its run, as a stream's.
            pacer.startSource(true);
            const DocumentCount document = countDocument(kind, *reader, head, size, pacer, io);
            pacer.finish(document.position);
            window.appendReportLine(lines::kFile + window.fileName());
            return document.characters;
        } catch (const documents::NotADocument&) {
            // Counted as a text file after all (a zip of pictures, say), from its first byte.
            if (!reader->readsAtOffsets())
                throw;
            reader->continueAt(0);
            head = readHead(*reader, wanted, room);
            pacer.startSource(false);
        }
    }
    const FileHolds holds = sniff(head);
    const std::size_t mark = std::min(markSize(holds), head.size());
    TextFile file(*reader, size, pacer, io);
    file.skip(mark);
    const std::span<const unsigned char> text = head.subspan(mark);
    std::int64_t characters = 0;
    switch (holds) {
    case FileHolds::EightBitText:
    case FileHolds::EightBitTextWithUtf8Mark:
        characters =
            countWith<ByteCounter>(file, text, holds == FileHolds::EightBitTextWithUtf8Mark);
        break;
    case FileHolds::Utf16LittleEndian:
    case FileHolds::Utf16BigEndian:
        characters = countWith<Utf16Counter>(file, text, holds == FileHolds::Utf16LittleEndian);
        break;
    }
    pacer.finish(file.read());
    window.appendReportLine(lines::kFile + window.fileName());
    return characters;
}

} // namespace count
