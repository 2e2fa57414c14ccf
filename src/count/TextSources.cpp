#include "count/TextSources.h"

#include <utility>

namespace count {

using platform::Failure;

TextFileReader::TextFileReader(const std::string& name, ReaderIo io) : m_io(std::move(io))
{
    if (!m_io.read)
        m_io.read = [](const platform::File& file, void* buffer, std::size_t size,
                       std::int64_t offset) { return file.read(buffer, size, offset); };
    m_file.emplace(name.empty() ? platform::File::standardInput() : platform::File::open(name));
    m_stream = m_file->kind() != platform::FileKind::Regular;
    m_atOffsets = !m_stream && !name.empty();
}

TextFileReader::~TextFileReader() = default;

void TextFileReader::waitForData()
{
    while (!m_file->waitForData(m_io.waitSliceMs))
        if (m_io.idle)
            m_io.idle();
}

std::span<const unsigned char> TextFileReader::readFirstChunk()
{
    if (!m_atOffsets || m_offset != 0 || m_ended || m_readEarly)
        return {};
    try {
        m_earlySize = nextChunk().size();
    } catch (const SourceError&) {
        m_earlySize = 0;
        m_earlyError = std::current_exception();
    }
    m_readEarly = true;
    return {m_buffer.get(), m_earlySize};
}

std::span<const unsigned char> TextFileReader::nextChunk()
{
    // Made on first use: a file of a job read whole at its offsets never needs it. Page-aligned:
    // the kernel copies into it and the vector loops read it a cache line at a time; a
    // misaligned buffer splits every load across two lines.
    if (!m_buffer)
        m_buffer = pageAlignedBuffer(kChunkSize);
    unsigned char* buffer = m_buffer.get();
    if (m_readEarly) {
        m_readEarly = false;
        if (m_earlyError)
            std::rethrow_exception(std::exchange(m_earlyError, nullptr));
        if (m_earlySize > 0)
            return {buffer, m_earlySize};
    }
    while (!m_ended) {
        // Pipes and FIFOs are waited on in slices, so the window lives while no data comes.
        if (m_stream)
            waitForData();
        const platform::ReadResult r =
            m_io.read(*m_file, buffer, kChunkSize, m_atOffsets ? m_offset : -1);
        if (r.failure) {
            if (*r.failure == Failure::Interrupted ||
                (m_stream && *r.failure == Failure::WouldBlock))
                continue;
            m_ended = true;
            if (*r.failure == Failure::WriterGone)
                break; // the end of its text
            throw SourceError("read", *r.failure);
        }
        if (r.bytes == 0) {
            m_ended = true;
            break;
        }
        m_offset += static_cast<std::int64_t>(r.bytes);
        return {buffer, r.bytes};
    }
    return {};
}

std::span<const unsigned char> TextFileReader::chunkAt(std::int64_t offset, unsigned char* buffer,
                                                       std::size_t size) const
{
    for (;;) {
        const platform::ReadResult r = m_io.read(*m_file, buffer, size, offset);
        if (!r.failure)
            return {buffer, r.bytes};
        if (*r.failure == Failure::Interrupted)
            continue;
        if (*r.failure == Failure::WriterGone)
            return {};
        throw SourceError("read", *r.failure);
    }
}

std::int64_t TextFileReader::size() const
{
    return m_file->size();
}

std::string TextFileReader::path() const
{
    return m_file->pathForLibrary();
}

void TextFileReader::close()
{
    if (m_file)
        m_file->close();
}

} // namespace count
