#include "count/FileChoice.h"
#include "count/ReadAhead.h"
#include "count/Sniffer.h"
#include "count/Sources.h"
#include "count/TextCounters.h"

#include <algorithm>
#include <array>
#include <cerrno>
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

// What one file gave: the characters of its text that count, or nothing at all when it was to
// be counted only if it held text and it does not.
struct FileOutcome
{
    std::int64_t characters = 0;
    bool skipped = false;
};

// Counts the file open in reader, whose size was size when the run looked, up to the bar at its
// end; a close ends it if endless (see Pacer), and always while it is read as a document. With
// textOnly, a file that holds neither a document nor text (a NUL among its first bytes, where
// text has none) is left alone.
FileOutcome countOpenFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io,
                          bool endless, bool textOnly)
{
    pacer.startSource(endless);
    // A document is told by more first bytes than a text's marks.
    const bool documents = io.sniffDocument && io.readDocument;
    const std::size_t wanted = documents ? std::max(kHeadSize, documents::kSniffSize) : kHeadSize;
    std::vector<unsigned char> room;
    std::span<const unsigned char> head = readHead(reader, wanted, room);
    if (const auto kind = documents ? io.sniffDocument(head) : documents::Kind::Text;
        kind != documents::Kind::Text) {
        try {
            // Unpacking a document may take far longer than its size suggests (a zip bomb
            // inflates to gigabytes): a close ends its run, as a stream's.
            pacer.startSource(true);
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
    const FileHolds holds = sniff(head);
    if (textOnly && holds != FileHolds::Utf16LittleEndian && holds != FileHolds::Utf16BigEndian &&
        std::find(head.begin(), head.end(), 0) != head.end())
        return {0, true};
    const std::size_t mark = std::min(markSize(holds), head.size());
    TextFile file(reader, size, pacer, io);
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

// The one name a field holds, as the file line shows it.
std::string oneName(const std::string& field)
{
    const std::vector<std::string> names = namesInField(field);
    return names.size() == 1 ? names.front() : field;
}

// Why a file of several could not be counted, for its line.
std::string failureOf(const std::exception& e)
{
    if (const auto* document = dynamic_cast<const documents::DocumentError*>(&e))
        return document->reason().empty() ? documents::reasons::kUnreadable : document->reason();
    const auto* source = dynamic_cast<const SourceError*>(&e);
    switch (source ? source->error() : 0) {
    case ENOENT:
    case ENOTDIR:
        return lines::kNoSuchFile;
    case EACCES:
    case EPERM:
        return lines::kNoAccess;
    case ELOOP:
        return lines::kLinkLoop;
    case EISDIR:
        return lines::kIsFolder;
    default:
        return lines::kUnreadableFile;
    }
}

// Several files, or a folder's: a line for each, their number, and their characters together.
FilesCount countFiles(Window& window, const Job& job, Pacer& pacer, const RunIo& io)
{
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    for (const ChosenFile& file : job.files) {
        sizes.push_back(file.error != 0 || file.special ? 0 : FileSizeOf(file.path));
        total += sizes.back();
    }
    pacer.setMaximum(total);
    FilesCount result;
    std::int64_t files = 0;
    std::int64_t base = 0;
    for (std::size_t i = 0; i < job.files.size(); ++i) {
        const ChosenFile& file = job.files[i];
        pacer.setBase(base);
        // A close ends a job of many files between them and within any of them.
        pacer.startSource(true);
        pacer.stepWithoutBar();
        std::string line = file.shown + '\t';
        try {
            if (file.error != 0)
                throw SourceError("cannot list " + file.path, file.error);
            if (file.special) {
                window.appendReportLine(line + lines::kSkipped);
                continue;
            }
            TextFileReader reader(file.path, readerIoOf(pacer, io));
            const FileOutcome outcome =
                countOpenFile(reader, sizes[i], pacer, io, true, file.inFolder);
            reader.close();
            if (outcome.skipped) {
                line += lines::kSkipped;
            } else {
                line += formatCount(outcome.characters);
                result.characters += outcome.characters;
                ++files;
            }
        } catch (const RunAbandoned&) {
            throw;
        } catch (const std::exception& e) {
            line += failureOf(e);
            result.whole = false;
        }
        window.appendReportLine(line);
        base += sizes[i];
    }
    pacer.setBase(0);
    pacer.finish(total);
    window.appendReportLine(lines::kFiles + formatCount(files));
    return result;
}

} // namespace

FilesCount countFile(Window& window, Pacer& pacer, const RunIo& io,
                     std::optional<TextFileReader>& reader)
{
    const Job job = jobOf(namesInField(window.fileName()));
    if (job.several)
        return countFiles(window, job, pacer, io);

    // One file, as it always was: the field is read again for the open and for the line.
    const std::int64_t size = FileSizeOf(job.files.front().path);
    pacer.setMaximum(size);
    reader.emplace(oneName(window.fileName()), readerIoOf(pacer, io));
    const FileOutcome outcome = countOpenFile(*reader, size, pacer, io, reader->isStream(), false);
    window.appendReportLine(lines::kFile + oneName(window.fileName()));
    return {outcome.characters, true};
}

} // namespace count
