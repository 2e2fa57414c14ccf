#include "count/FileChoice.h"
#include "count/ReadAhead.h"
#include "count/Sniffer.h"
#include "count/Sources.h"
#include "count/TextCounters.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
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

// Whether a file whose first bytes are head holds text: a UTF-16 mark, or no NUL, which no
// 8-bit text has.
bool holdsText(std::span<const unsigned char> head, FileHolds holds)
{
    return holds == FileHolds::Utf16LittleEndian || holds == FileHolds::Utf16BigEndian ||
           head.empty() || std::memchr(head.data(), 0, head.size()) == nullptr;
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
// text has none) is left alone. A long text file is read on two threads, the second one
// helper's when one is given.
FileOutcome countOpenFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io,
                          bool endless, bool textOnly, HelperThread* helper = nullptr)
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
    if (textOnly && !holdsText(head, holds))
        return {0, true};
    const std::size_t mark = std::min(markSize(holds), head.size());
    TextFile file(reader, size, pacer, io, helper);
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
    switch (source ? source->failure() : platform::Failure::Io) {
    case platform::Failure::NotFound:
        return lines::kNoSuchFile;
    case platform::Failure::NoAccess:
        return lines::kNoAccess;
    case platform::Failure::LinkLoop:
        return lines::kLinkLoop;
    case platform::Failure::IsFolder:
        return lines::kIsFolder;
    default:
        return lines::kUnreadableFile;
    }
}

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

// Small enough that one thread does a whole file in well under a millisecond, so the window's
// thread, doing files ahead while it waits for the helper's, stays live.
constexpr std::int64_t kWholeFileBytes = std::int64_t{4} << 20;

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

    FilesAhead(const Job& job, const std::vector<std::int64_t>& sizes, Pacer& pacer,
               const RunIo& io)
        : m_job(job), m_sizes(sizes), m_pacer(pacer), m_io(io)
    {
        if (job.files.size() < 2 || processorsFor(io) < 2)
            return;
        try {
            m_handoff.emplace(1, job.files.size(), kFilesAhead,
                              std::max<std::chrono::nanoseconds>(io.helperPatience, kPatience),
                              [this](std::uint64_t k, Worker worker, Prepared& slot) {
                                  prepare(k, worker, slot);
                                  return true;
                              });
        } catch (const std::system_error&) {
            // No thread to be had: each file is made ready in its turn.
        }
    }

    // File k, taken in order. Throws what opening or reading it threw.
    const Prepared& take(std::size_t k)
    {
        const Prepared& prepared =
            m_handoff ? m_handoff->take(k) : (prepare(k, Worker::Owner, m_own), m_own);
        if (prepared.error)
            std::rethrow_exception(prepared.error);
        return prepared;
    }

private:
    // Must not throw: on the helper thread, the error goes to the slot.
    void prepare(std::uint64_t k, Worker worker, Prepared& slot)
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
            if (reader->readsAtOffsets() && m_sizes[k] <= kWholeFileBytes &&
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

    // Tallies a file of 8-bit text to its end as it stands, read into this worker's buffer
    // (which stays in its processor's cache file after file); says whether it did (not for a
    // document or UTF-16 text, whose first bytes were read for nothing then).
    bool tally(TextFileReader& reader, bool textOnly, Worker worker, Prepared& slot)
    {
        PageAlignedBuffer& buffer = m_buffers[static_cast<int>(worker)];
        if (!buffer)
            buffer = pageAlignedBuffer(m_io.aheadChunkSize);
        std::span<const unsigned char> chunk = reader.chunkAt(0, buffer.get(), m_io.aheadChunkSize);
        // A document's first bytes come in one chunk of a regular file, unless it is shorter.
        if (m_io.sniffDocument && m_io.readDocument &&
            m_io.sniffDocument(chunk) != documents::Kind::Text)
            return false;
        const FileHolds holds = sniff(chunk);
        if (holds != FileHolds::EightBitText && holds != FileHolds::EightBitTextWithUtf8Mark)
            return false;
        // Told by the first bytes a lone file's count reads at once, as it is told there.
        const std::span<const unsigned char> head =
            chunk.first(std::min(chunk.size(), TextFileReader::kChunkSize));
        if (textOnly && !holdsText(head, holds)) {
            slot.skipped = true;
            return true;
        }
        slot.utf8Mark = holds == FileHolds::EightBitTextWithUtf8Mark;
        slot.mark = std::min(markSize(holds), chunk.size());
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

    const Job& m_job;
    const std::vector<std::int64_t>& m_sizes;
    Pacer& m_pacer;
    const RunIo& m_io;
    Prepared m_own;
    // Per worker, each reused file after file.
    PageAlignedBuffer m_buffers[2];
    std::optional<Handoff<Prepared>> m_handoff;
};

// A file a helper tallied, joined in its turn: as TextFile counts it, chunk by chunk.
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

// The lines of a job's files, handed to the window together each time it handles its messages
// (and at the end): the user sees them come as the files are counted, and the window lays out
// one batch of lines instead of every line by itself, which costs far more for a job of
// thousands of small files.
class PendingLines
{
public:
    // A batch the window lays out in well under a round of messages' time.
    static constexpr std::size_t kMostLines = 512;

    explicit PendingLines(Window& window) : m_window(window) {}

    void add(std::string line)
    {
        m_lines.push_back(std::move(line));
        if (m_lines.size() >= kMostLines)
            flush();
    }
    void flush()
    {
        if (m_lines.empty())
            return;
        m_window.appendReportLines(m_lines);
        m_lines.clear();
    }

private:
    Window& m_window;
    std::vector<std::string> m_lines;
};

// Several files, or a folder's: a line for each, their number, and their characters together.
FilesCount countFiles(Window& window, const Job& job, Pacer& pacer, const RunIo& runIo,
                      RunResult& result)
{
    // The processors a run may use, looked up once: finding them reads the control groups'
    // files, which for each file of a job would cost more than reading it.
    RunIo io = runIo;
    io.processors = processorsFor(runIo);
    // With the job's helper thread already there, reading on two threads pays for itself on
    // shorter files than when a thread must be started for it.
    io.readAheadFrom = std::min<std::int64_t>(io.readAheadFrom, 2 * io.aheadChunkSize);
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    for (const ChosenFile& file : job.files) {
        sizes.push_back(file.failure || file.special ? 0 : file.size);
        total += sizes.back();
    }
    pacer.setMaximum(total);
    PendingLines pending(window);
    pacer.startJob([&pending] { pending.flush(); });
    // The pacer's job ends with this one, however it ends.
    const struct JobEnd
    {
        Pacer& pacer;
        ~JobEnd() { pacer.endJob(); }
    } jobEnd{pacer};
    FilesCount count;
    std::int64_t files = 0;
    std::int64_t base = 0;
    try {
        FilesAhead ahead(job, sizes, pacer, io);
        // One thread for every long file's reads ahead, started when the first needs it.
        std::optional<HelperThread> helper;
        const auto helperFor = [&](std::int64_t size) -> HelperThread* {
            if (size < io.readAheadFrom || processorsFor(io) < 2)
                return nullptr;
            try {
                if (!helper)
                    helper.emplace();
                return &*helper;
            } catch (const std::system_error&) {
                return nullptr;
            }
        };
        for (std::size_t i = 0; i < job.files.size(); ++i) {
            const ChosenFile& file = job.files[i];
            pacer.setBase(base);
            // A close ends a job of many files between them and within any of them.
            pacer.startSource(true);
            pacer.stepWithoutBar();
            FileCount line{file.shown, std::nullopt, {}};
            try {
                if (file.failure)
                    throw SourceError("cannot list " + file.path, *file.failure);
                if (file.special) {
                    line.reason = lines::kSkipped;
                    result.files.push_back(line);
                    pending.add(fileCountLine(line));
                    continue;
                }
                const Prepared& prepared = ahead.take(i);
                FileOutcome outcome{0, prepared.skipped};
                if (prepared.tallied) {
                    outcome.characters = joinTallies(prepared, pacer);
                } else if (!prepared.skipped) {
                    const std::unique_ptr<TextFileReader> reader = std::move(prepared.reader);
                    outcome = countOpenFile(*reader, sizes[i], pacer, io, true, file.inFolder,
                                            helperFor(sizes[i]));
                    reader->close();
                }
                if (outcome.skipped) {
                    line.reason = lines::kSkipped;
                } else {
                    line.characters = outcome.characters;
                    count.characters += outcome.characters;
                    ++files;
                }
            } catch (const RunAbandoned&) {
                throw;
            } catch (const std::exception& e) {
                line.reason = failureOf(e);
                count.whole = false;
            }
            pending.add(fileCountLine(line));
            result.files.push_back(std::move(line));
            base += sizes[i];
        }
    } catch (...) {
        // The lines of the files counted before a failure stay in the report above it.
        pending.flush();
        throw;
    }
    pending.flush();
    pacer.endJob();
    pacer.endOfJob(total);
    result.filesCounted = files;
    window.appendReportLine(filesLine(files));
    return count;
}

} // namespace

FilesCount countFile(Window& window, Pacer& pacer, const RunIo& io,
                     std::optional<TextFileReader>& reader, RunResult& result)
{
    const Job job = jobOf(namesInField(window.fileName()), [&] {
        pacer.stepWithoutBar();
        // A large tree takes long to list: a close ends the listing as it ends the job.
        if (window.closeRequested())
            throw RunAbandoned();
    });
    if (job.several)
        return countFiles(window, job, pacer, io, result);

    // One file, as it always was: the field is read again for the open and for the line.
    const std::int64_t size = job.files.front().size;
    pacer.setMaximum(size);
    reader.emplace(oneName(window.fileName()), readerIoOf(pacer, io));
    const FileOutcome outcome = countOpenFile(*reader, size, pacer, io, reader->isStream(), false);
    result.file = oneName(window.fileName());
    window.appendReportLine(fileLine(*result.file));
    return {outcome.characters, true};
}

} // namespace count
