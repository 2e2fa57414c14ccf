#include "count/FileHead.h"
#include "count/ReaderInput.h"
#include "count/Sources.h"
#include "count/TextCounters.h"
#include "count/TextFile.h"
#include "platform/File.h"

#include <algorithm>
#include <cstring>
#include <optional>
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
                       documents::ArchiveStream& stream, const documents::Archive& archive,
                       Pacer& pacer)
{
    counter.add(first, pacer.skipSpaces());
    std::vector<unsigned char> buffer(kEntryChunk);
    while (!counter.ended()) {
        pacer.step(archive.consumed());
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
                        Pacer& pacer, const RunIo& io)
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
            return {countDocumentIn(kind, input, input.size(), pacer, io, archive.consumed())
                        .characters,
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
        return {countText(counter, body, *stream, archive, pacer), nullptr};
    }
    case FileHolds::Utf16LittleEndian:
    case FileHolds::Utf16BigEndian: {
        Utf16Counter counter(text.holds == FileHolds::Utf16LittleEndian);
        return {countText(counter, body, *stream, archive, pacer), nullptr};
    }
    }
    return {};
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
    for (const auto& [name, index] : entries) {
        pacer.step(archive->consumed());
        FileCount line{shown + '/' + name, std::nullopt, {}};
        bool failed = false;
        try {
            const EntryOutcome outcome =
                countEntry(*archive, index, archive->entry(index).size, pacer, io);
            if (outcome.skipped)
                line.reason = outcome.skipped;
            else
                line.characters = outcome.characters;
        } catch (const RunAbandoned&) {
            throw;
        } catch (const std::exception& e) {
            line.reason = reasonOf(e);
            failed = true;
        }
        entryLine(std::move(line), failed);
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
