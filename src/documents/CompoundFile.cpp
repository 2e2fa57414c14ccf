#include "documents/CompoundFile.h"

#include "documents/CompoundContainer.h"

#include <algorithm>
#include <array>

namespace documents {

namespace compound {

namespace {
constexpr std::int64_t kReportEvery = 64 * 1024;
} // namespace

Source::Source(Input& input, std::function<void(std::int64_t)> onRead)
    : m_input(input), m_size(input.size()), m_onRead(std::move(onRead)), m_nextReport(kReportEvery)
{
}

std::size_t Source::read(std::int64_t offset, unsigned char* buffer, std::size_t room)
{
    std::size_t done = 0;
    while (done < room) {
        const std::size_t n =
            m_input.readAt(offset + static_cast<std::int64_t>(done), buffer + done, room - done);
        if (n == 0)
            break;
        done += n;
    }
    m_bytesRead += static_cast<std::int64_t>(done);
    if (m_bytesRead >= m_nextReport) {
        m_nextReport = m_bytesRead + kReportEvery;
        m_onRead(m_bytesRead);
    }
    return done;
}

void Source::rethrow()
{
    if (m_error) {
        std::exception_ptr error = m_error;
        m_error = nullptr;
        std::rethrow_exception(error);
    }
}

const unsigned char* ReadAhead::at(Source& source, std::int64_t offset, std::size_t size)
{
    if (m_size > 0 && offset >= m_start &&
        offset - m_start + static_cast<std::int64_t>(size) <= static_cast<std::int64_t>(m_size))
        return m_buffer.data() + (offset - m_start);
    const std::size_t room = std::max(size, static_cast<std::size_t>(std::clamp<std::int64_t>(
                                                source.size() - offset, 0, std::int64_t{kWindow})));
    if (m_buffer.size() < room)
        m_buffer.resize(room);
    m_size = 0;
    const std::size_t got = source.read(offset, m_buffer.data(), room);
    if (got < size)
        return nullptr;
    m_start = offset;
    m_size = got;
    return m_buffer.data();
}

void damaged(const std::string& detail)
{
    throw DocumentError(reasons::kDamaged, "compound file: " + detail);
}

Opener defaultOpener()
{
#if QUORVIX_COMPOUND_OLECF
    return openWithOlecf;
#else
    return openWithGsf;
#endif
}

} // namespace compound

namespace {

using compound::damaged;

void readFully(Input& input, std::int64_t offset, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n =
            input.readAt(offset + static_cast<std::int64_t>(done), buffer + done, size - done);
        if (n == 0)
            damaged("cut short in its allocation tables");
        done += n;
    }
}

// libgsf sizes some of its tables by what the header claims rather than by what the file
// holds: a table of every block for the allocation table, and for the directory a table of
// 128 bytes for each of its bytes. Claims a real file never makes are refused here, so memory
// stays bounded whatever the header says.
void checkHeader(Input& input)
{
    constexpr std::size_t kHeaderSize = 512;
    constexpr std::int64_t kMaxDirectoryBytes = 128 * 1024; // 1024 entries
    std::array<unsigned char, kHeaderSize> header{};
    readFully(input, 0, header.data(), header.size());

    const unsigned shift = readLe16(&header[0x1E]);
    if (readLe16(&header[0x1C]) != 0xFFFE || (shift != 9 && shift != 12) ||
        readLe16(&header[0x20]) != 6 || readLe32(&header[0x38]) != 4096)
        damaged("an unusual header");
    const std::int64_t sector = std::int64_t(1) << shift;
    const std::int64_t sectors = (input.size() - sector + sector - 1) / sector;
    const std::int64_t perFatSector = sector / 4;
    const std::int64_t fatSectors = readLe32(&header[0x2C]);
    if (sectors <= 0 || fatSectors > 2 * (sectors / perFatSector + 1) + 8)
        damaged("an allocation table larger than the file");

    const std::uint32_t firstDifat = readLe32(&header[0x44]);
    const std::int64_t difatSectors = readLe32(&header[0x48]);
    // libolecf sizes its tables of small blocks and of the allocation table's sectors by the
    // header's counts of them.
    if (readLe32(&header[0x40]) > sectors || difatSectors > sectors)
        damaged("a table of blocks larger than the file");
    // The allocation table's k-th sector, through the header's list and then the chain of
    // further lists; kNone when the file does not say.
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    auto fatSector = [&](std::int64_t k) -> std::uint32_t {
        if (k < 109)
            return readLe32(&header[0x4C + 4 * k]);
        k -= 109;
        std::uint32_t list = firstDifat;
        unsigned char entry[4];
        for (std::int64_t hop = 0; hop < k / (perFatSector - 1); ++hop) {
            if (hop >= difatSectors || list >= sectors)
                return kNone;
            readFully(input, sector + list * sector + (perFatSector - 1) * 4, entry, 4);
            list = readLe32(entry);
        }
        if (list >= sectors)
            return kNone;
        readFully(input, sector + list * sector + (k % (perFatSector - 1)) * 4, entry, 4);
        return readLe32(entry);
    };

    // The directory names the streams: a directory cut short would show a Word document as
    // some other compound file, so every sector of it must be in the file.
    const std::int64_t whole = (input.size() - sector) / sector;
    std::uint32_t block = readLe32(&header[0x30]);
    std::int64_t length = 0;
    // The root has no siblings; libgsf would build them and lose them.
    const std::uint32_t first = block;
    if (first < whole) {
        unsigned char links[8];
        readFully(input, sector + first * sector + 68, links, 8);
        if (readLe32(links) != kNone || readLe32(links + 4) != kNone)
            damaged("a root with siblings");
    }
    while (block != 0xFFFFFFFE) {
        if (block >= whole)
            damaged("a directory past the end of the file");
        if (++length * sector > kMaxDirectoryBytes)
            damaged("a directory too large, or in a loop");
        const std::uint32_t fat = fatSector(block / perFatSector);
        if (fat >= whole)
            damaged("an allocation table past the end of the file");
        unsigned char next[4];
        readFully(input, sector + fat * sector + (block % perFatSector) * 4, next, 4);
        block = readLe32(next);
    }
}

// The simple uppercase of a character, for the letters a name the readers look for can hold:
// ASCII's, and the two others whose uppercase is one of them (dotless i and long s).
char32_t upperForName(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if (c == 0x0131)
        return 'I';
    if (c == 0x017F)
        return 'S';
    return c;
}

// The next character of UTF-8 text, U+FFFD for a byte that starts none.
char32_t nextCharacter(std::string_view& text)
{
    const auto byte = static_cast<unsigned char>(text[0]);
    const std::size_t length = byte < 0x80    ? 1
                               : byte >= 0xF0 ? 4
                               : byte >= 0xE0 ? 3
                               : byte >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || length > text.size()) {
        text.remove_prefix(1);
        return 0xFFFD;
    }
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        c = c << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    text.remove_prefix(length);
    return c;
}

} // namespace

// A compound file's names are equal when their uppercase forms are, character by character.
bool sameEntryName(std::string_view entry, std::string_view name)
{
    while (!entry.empty() && !name.empty()) {
        if (upperForName(nextCharacter(entry)) != upperForName(nextCharacter(name)))
            return false;
    }
    return entry.empty() && name.empty();
}

CompoundFile::CompoundFile(Input& input, std::function<void(std::int64_t)> onRead)
    : CompoundFile(input, std::move(onRead), compound::defaultOpener())
{
}

CompoundFile::CompoundFile(Input& input, std::function<void(std::int64_t)> onRead,
                           compound::Opener opener)
{
    if (input.size() < 0)
        throw DocumentError(reasons::kNeedsFile, "a compound file is read at offsets");
    checkHeader(input);
    m_source = std::make_shared<compound::Source>(input, std::move(onRead));
    m_bytesRead = &m_source->bytesRead();
    m_container = opener(m_source);
}

CompoundFile::~CompoundFile() = default;

const std::vector<std::string>& CompoundFile::names() const
{
    return m_container->names();
}

int CompoundFile::find(const std::string& name) const
{
    const std::vector<std::string>& entries = m_container->names();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (sameEntryName(entries[i], name))
            return static_cast<int>(i);
    }
    return -1;
}

bool CompoundFile::has(const std::string& name) const
{
    return find(name) >= 0;
}

CompoundStream CompoundFile::open(const std::string& name)
{
    const int index = find(name);
    std::unique_ptr<compound::Stream> stream =
        index < 0 ? nullptr : m_container->open(static_cast<std::size_t>(index));
    m_source->rethrow();
    if (!stream)
        damaged("no readable stream " + name);
    // A stream of more bytes than the file holds has a chain of blocks that loops, or none:
    // libolecf follows a chain as it reads, never checking it whole, and libgsf opens such a
    // stream as it is.
    if (stream->size() > m_source->size())
        damaged("a stream larger than the file: " + name);
    return CompoundStream(*this, std::move(stream));
}

CompoundStream::CompoundStream(CompoundFile& file, std::unique_ptr<compound::Stream> stream)
    : m_file(&file), m_stream(std::move(stream)), m_size(m_stream->size())
{
}

CompoundStream::CompoundStream(CompoundStream&& other) noexcept = default;

CompoundStream::~CompoundStream() = default;

void CompoundStream::read(std::int64_t offset, unsigned char* buffer, std::size_t size)
{
    if (size == 0)
        return;
    if (offset < 0 || offset > m_size || static_cast<std::int64_t>(size) > m_size - offset)
        damaged("a read past the end of a stream");
    const bool ok = m_stream->read(offset, buffer, size);
    m_file->m_source->rethrow();
    if (!ok)
        damaged("a stream whose blocks cannot be read");
}

} // namespace documents
