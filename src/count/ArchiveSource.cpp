#include "count/FileHead.h"
#include "count/Handoff.h"
#include "count/ReaderInput.h"
#include "count/Sources.h"
#include "count/TextCounters.h"
#include "count/TextFile.h"
#include "platform/File.h"
#include "platform/Folder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace count {

namespace {

// A document inside an archive is inflated into memory, since its reader reads at offsets;
// beyond this it is refused rather than let a few compressed bytes take the machine's memory.
constexpr std::int64_t kMaxDocumentInMemory = std::int64_t{256} << 20;
constexpr std::size_t kEntryChunk = 64 * 1024;

// An entry's bytes held in memory, as a reader reads a file.
class MemoryInput : public documents::Input
{
public:
    explicit MemoryInput(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }

    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= m_bytes.size())
            return 0;
        const std::size_t n = std::min(size, m_bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        const std::size_t n = readAt(static_cast<std::int64_t>(m_position), buffer, size);
        m_position += n;
        return n;
    }

    std::string path() const override { return ""; }

private:
    const std::vector<unsigned char>& m_bytes;
    std::size_t m_position = 0;
};

// Whether the entry's path has a hidden part (a name starting with a dot), as a folder's
// hidden files and folders are left out; "." and ".." are such parts too.
bool hidden(const std::string& name)
{
    for (std::size_t start = 0; start < name.size();) {
        if (name[start] == '.')
            return true;
        const std::size_t slash = name.find('/', start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return false;
}

// Path order, as a folder's files come: a folder's entries by name, byte by byte, each
// folder's files where its name sorts. Ordering the paths with '/' below every other byte
// gives that order.
bool inPathOrder(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto rank = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
        return rank(x) < rank(y);
    });
}

// Reads the entry on until bytes holds want bytes or the entry ended; says whether it ended.
bool readInto(documents::ArchiveStream& stream, std::vector<unsigned char>& bytes, std::size_t want)
{
    while (bytes.size() < want) {
        const std::size_t had = bytes.size();
        bytes.resize(std::min(want, had + kEntryChunk));
        const std::size_t n = stream.read(bytes.data() + had, bytes.size() - had);
        bytes.resize(had + n);
        if (n == 0)
            return true;
    }
    return false;
}

template <class Counter>
std::int64_t countText(Counter& counter, std::span<const unsigned char> first,
                       documents::ArchiveStream& stream, std::int64_t position, Pacer& pacer)
{
    counter.add(first, pacer.skipSpaces());
    std::vector<unsigned char> buffer(kEntryChunk);
    while (!counter.ended()) {
        pacer.step(position);
        const std::size_t n = stream.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        counter.add(std::span<const unsigned char>(buffer.data(), n), pacer.skipSpaces());
    }
    return counter.result();
}

// The characters of one entry, or the reason it is skipped.
struct EntryOutcome
{
    std::int64_t characters = 0;
    const char* skipped = nullptr;
};

EntryOutcome countEntry(documents::Archive& archive, std::size_t index, std::int64_t declared,
                        std::int64_t position, Pacer& pacer, const RunIo& io)
{
    const std::unique_ptr<documents::ArchiveStream> stream = archive.open(index);
    std::vector<unsigned char> bytes;
    const bool whole = readInto(*stream, bytes, headSize(io));
    const documents::Kind kind = documentIn(bytes, io);
    if (kind != documents::Kind::Text) {
        if (declared > kMaxDocumentInMemory)
            throw documents::DocumentError(documents::reasons::kUnreadable,
                                           "a document entry of " + std::to_string(declared) +
                                               " bytes");
        if (!whole && !readInto(*stream, bytes, static_cast<std::size_t>(kMaxDocumentInMemory) + 1))
            throw documents::DocumentError(documents::reasons::kUnreadable,
                                           "a document entry past the memory it may take");
        MemoryInput input(bytes);
        try {
            return {countDocumentIn(kind, input, input.size(), pacer, io, position).characters,
                    nullptr};
        } catch (const documents::NotADocument&) {
            // A zip that is no office document is an archive itself, which is not opened: its
            // entries could be archives again, each inflating to many times its size.
            return {0, kind == documents::Kind::Zip ? lines::kArchiveInArchive : lines::kSkipped};
        }
    }
    const std::span<const unsigned char> head(bytes);
    const TextHead text = textIn(head);
    if (!holdsText(head, text))
        return {0, lines::kSkipped};
    const std::span<const unsigned char> body = head.subspan(text.mark);
    switch (text.holds) {
    case FileHolds::EightBitText:
    case FileHolds::EightBitTextWithUtf8Mark: {
        ByteCounter counter(text.holds == FileHolds::EightBitTextWithUtf8Mark);
        return {countText(counter, body, *stream, position, pacer), nullptr};
    }
    case FileHolds::Utf16LittleEndian:
    case FileHolds::Utf16BigEndian: {
        Utf16Counter counter(text.holds == FileHolds::Utf16LittleEndian);
        return {countText(counter, body, *stream, position, pacer), nullptr};
    }
    }
    return {};
}

// An entry made ready ahead of its turn: an 8-bit text of up to kWholeEntryBytes inflated and
// tallied whole, so its turn only joins the tallies; any other entry is counted in its turn.
struct PreparedEntry
{
    std::exception_ptr error;
    const char* skipped = nullptr;
    bool tallied = false;
    bool utf8Mark = false;
    std::vector<ByteCounter::Tally> tallies;
};

// Small enough that a thread does one in about a millisecond: the window's thread may do one
// itself while it waits for the helper's, handling no messages meanwhile.
constexpr std::int64_t kWholeEntryBytes = std::int64_t{1} << 20;

// The entries of an archive made ready by a helper thread ahead of the window's thread, as a
// job's files are (see FilesAhead): inflating them is the work, and two threads share it entry
// by entry, each through an archive of its own over the same file.
class EntriesAhead
{
public:
    EntriesAhead(documents::Archive& archive, const std::function<documents::Archive&()>& second,
                 const std::vector<std::pair<std::string, std::size_t>>& entries, const RunIo& io)
        : m_archives{&archive, nullptr}, m_second(second), m_entries(entries), m_io(io)
    {
        if (entries.size() < 2 || processorsFor(io) < 2)
            return;
        try {
            m_handoff.emplace(
                1, entries.size(), 32,
                std::max<std::chrono::nanoseconds>(io.helperPatience, std::chrono::milliseconds(2)),
                [this](std::uint64_t k, Worker worker, PreparedEntry& slot) {
                    prepare(k, worker, slot);
                    return true;
                });
        } catch (const std::system_error&) {
            // No thread to be had: each entry is counted in its turn.
        }
    }

    // Entry k made ready, or nothing to do in its turn but count it.
    const PreparedEntry* take(std::size_t k) { return m_handoff ? &m_handoff->take(k) : nullptr; }

private:
    // Must not throw: on the helper thread, the error goes to the slot.
    void prepare(std::uint64_t k, Worker worker, PreparedEntry& slot)
    {
        slot.error = nullptr;
        slot.skipped = nullptr;
        slot.tallied = false;
        slot.tallies.clear();
        try {
            const auto w = static_cast<std::size_t>(worker);
            if (!m_archives[w])
                m_archives[w] = &m_second();
            documents::Archive& archive = *m_archives[w];
            const std::size_t index = m_entries[k].second;
            if (archive.entry(index).size > kWholeEntryBytes)
                return;
            const std::unique_ptr<documents::ArchiveStream> stream = archive.open(index);
            std::vector<unsigned char>& bytes = m_buffers[w];
            bytes.clear();
            const bool whole =
                readInto(*stream, bytes, static_cast<std::size_t>(kWholeEntryBytes) + 1);
            const std::span<const unsigned char> head(bytes.data(),
                                                      std::min(bytes.size(), headSize(m_io)));
            if (!whole || documentIn(head, m_io) != documents::Kind::Text)
                return;
            const TextHead text = textIn(head);
            if (!holdsText(head, text)) {
                slot.skipped = lines::kSkipped;
                slot.tallied = true;
                return;
            }
            if (text.holds != FileHolds::EightBitText &&
                text.holds != FileHolds::EightBitTextWithUtf8Mark)
                return;
            slot.utf8Mark = text.holds == FileHolds::EightBitTextWithUtf8Mark;
            const ByteCounter scratch(slot.utf8Mark);
            ByteCounter::Tallier tallier(scratch);
            std::span<const unsigned char> rest(bytes);
            rest = rest.subspan(text.mark);
            do {
                const std::span<const unsigned char> chunk =
                    rest.first(std::min(rest.size(), kEntryChunk));
                slot.tallies.push_back(tallier(chunk));
                rest = rest.subspan(chunk.size());
            } while (!rest.empty() && !slot.tallies.back().ended);
            slot.tallied = true;
        } catch (...) {
            slot.tallies.clear();
            slot.tallied = false;
            slot.error = std::current_exception();
        }
    }

    documents::Archive* m_archives[2];
    const std::function<documents::Archive&()>& m_second;
    const std::vector<std::pair<std::string, std::size_t>>& m_entries;
    const RunIo& m_io;
    std::vector<unsigned char> m_buffers[2];
    std::optional<Handoff<PreparedEntry>> m_handoff;
};

std::int64_t joinEntry(const PreparedEntry& prepared, std::int64_t position, Pacer& pacer)
{
    ByteCounter counter(prepared.utf8Mark);
    for (const ByteCounter::Tally& tally : prepared.tallies) {
        counter.join(tally, pacer.skipSpaces());
        if (counter.ended())
            break;
        pacer.step(position);
    }
    return counter.result();
}

} // namespace

bool countArchive(TextFileReader& reader, std::span<const unsigned char> head,
                  const std::string& shown, Pacer& pacer, const RunIo& io,
                  const EntryLine& entryLine)
{
    ReaderInput input(reader, head);
    const std::unique_ptr<documents::Archive> archive = io.openArchive(input);
    if (!archive)
        return false;
    std::vector<std::pair<std::string, std::size_t>> entries;
    for (std::size_t i = 0; i < archive->entries(); ++i) {
        std::string name = archive->entry(i).name;
        // A folder's own entry stands for nothing a folder's listing would show.
        if (name.empty() || name.back() == '/' || hidden(name))
            continue;
        entries.emplace_back(std::move(name), i);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return inPathOrder(a.first, b.first); });
    // The helper's own archive over the same file, opened by the helper when it starts.
    ReaderInput secondInput(reader, head);
    std::unique_ptr<documents::Archive> second;
    const std::function<documents::Archive&()> openSecond = [&]() -> documents::Archive& {
        second = io.openArchive(secondInput);
        if (!second)
            throw std::logic_error("the archive read as an office document the second time");
        return *second;
    };
    {
        EntriesAhead ahead(*archive, openSecond, entries, io);
        const std::int64_t size = input.size();
        for (std::size_t k = 0; k < entries.size(); ++k) {
            // The bar moves entry by entry: their bytes in the file are the archive's to know.
            const auto position = static_cast<std::int64_t>(
                static_cast<long double>(size) * static_cast<long double>(k) /
                static_cast<long double>(entries.size()));
            pacer.step(position);
            const std::size_t index = entries[k].second;
            // Named as a folder's files are, with the system's separator (the zip's is '/').
            std::string name = entries[k].first;
            std::replace(name.begin(), name.end(), '/', platform::pathSeparator());
            FileCount line{shown + platform::pathSeparator() + name, std::nullopt, {}};
            bool failed = false;
            try {
                const PreparedEntry* prepared = ahead.take(k);
                if (prepared && prepared->error)
                    std::rethrow_exception(prepared->error);
                if (prepared && prepared->tallied) {
                    if (prepared->skipped)
                        line.reason = prepared->skipped;
                    else
                        line.characters = joinEntry(*prepared, position, pacer);
                } else {
                    const EntryOutcome outcome = countEntry(
                        *archive, index, archive->entry(index).size, position, pacer, io);
                    if (outcome.skipped)
                        line.reason = outcome.skipped;
                    else
                        line.characters = outcome.characters;
                }
            } catch (const RunAbandoned&) {
                throw;
            } catch (const std::exception& e) {
                line.reason = reasonOf(e);
                failed = true;
            }
            entryLine(std::move(line), failed);
        }
    }
    pacer.finish(input.size());
    return true;
}

bool holdsArchive(const std::string& path, Pacer& pacer, const RunIo& io)
{
    if (!io.openArchive || !io.sniffDocument || !io.readDocument)
        return false;
    const std::optional<platform::FileStatus> status = platform::statusOf(path);
    if (!status || status->kind != platform::FileKind::Regular)
        return false;
    try {
        TextFileReader reader(path, readerIoOf(pacer, io));
        std::vector<unsigned char> room;
        const std::span<const unsigned char> head = readHead(reader, headSize(io), room);
        if (documentIn(head, io) != documents::Kind::Zip)
            return false;
        ReaderInput input(reader, head);
        const bool archive = io.openArchive(input) != nullptr;
        reader.close();
        return archive;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace count
