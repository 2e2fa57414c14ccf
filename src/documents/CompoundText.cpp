#include "documents/CompoundText.h"

#include "documents/WordText.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace documents {

StreamReader::StreamReader(CompoundStream& stream, std::string what)
    : m_stream(stream), m_what(std::move(what)), m_window(std::make_unique<Window>())
{
}

void StreamReader::damaged(const std::string& detail) const
{
    throw DocumentError(reasons::kDamaged, m_what + ": " + detail);
}

void StreamReader::seek(std::int64_t offset)
{
    if (offset < 0 || offset > m_stream.size())
        damaged("a place past the end of its stream");
    m_position = offset;
}

const unsigned char* StreamReader::peek(std::size_t n)
{
    if (static_cast<std::int64_t>(n) > left())
        damaged("cut short");
    if (m_position < m_windowStart || m_position + static_cast<std::int64_t>(n) >
                                          m_windowStart + static_cast<std::int64_t>(m_windowSize)) {
        m_windowStart = m_position;
        m_windowSize = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, left()));
        m_stream.read(m_windowStart, m_window->bytes.data(), m_windowSize);
    }
    return m_window->bytes.data() + (m_position - m_windowStart);
}

const unsigned char* StreamReader::take(std::size_t n)
{
    const unsigned char* bytes = peek(n);
    m_position += static_cast<std::int64_t>(n);
    return bytes;
}

void StreamReader::skip(std::int64_t n)
{
    if (n < 0 || n > left())
        damaged("cut short");
    m_position += n;
}

UnitOutput::UnitOutput(TextSink& sink, const CompoundFile& file, std::int64_t fileSize)
    : m_sink(sink), m_file(file), m_fileSize(fileSize)
{
}

void UnitOutput::rewriteBreaks(char16_t* units, std::size_t n)
{
    for (std::size_t i = 0; i < n;)
        i += rewriteBreaksToNextControl16(units + i, n - i) + 1;
}

void UnitOutput::putLittleEndian(const unsigned char* bytes, std::size_t n, bool breaks)
{
    while (n > 0) {
        if (m_size == m_units.size())
            flush();
        const std::size_t room = std::min(n, m_units.size() - m_size);
        char16_t* out = m_units.data() + m_size;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, bytes, room * 2);
        } else {
            for (std::size_t i = 0; i < room; ++i)
                out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        if (breaks)
            rewriteBreaks(out, room);
        m_size += room;
        bytes += room * 2;
        n -= room;
    }
}

void UnitOutput::putLatin1(const unsigned char* bytes, std::size_t n, bool breaks)
{
    // Latin-1's own characters at 0x80..0x9F: the widening's table is the identity there.
    static constexpr std::array<char16_t, 32> kC1 = [] {
        std::array<char16_t, 32> c1{};
        for (std::size_t i = 0; i < c1.size(); ++i)
            c1[i] = static_cast<char16_t>(0x80 + i);
        return c1;
    }();
    while (n > 0) {
        if (m_size == m_units.size())
            flush();
        const std::size_t room = std::min(n, m_units.size() - m_size);
        widenEightBit(bytes, room, m_units.data() + m_size, kC1);
        if (breaks)
            rewriteBreaks(m_units.data() + m_size, room);
        m_size += room;
        bytes += room;
        n -= room;
    }
}

void UnitOutput::put(const char16_t* units, std::size_t n)
{
    while (n > 0) {
        if (m_size == m_units.size())
            flush();
        const std::size_t room = std::min(n, m_units.size() - m_size);
        std::memcpy(m_units.data() + m_size, units, room * 2);
        m_size += room;
        units += room;
        n -= room;
    }
}

void UnitOutput::flush()
{
    if (m_size == 0)
        return;
    // The sink's own stretch: it may end between the halves of a pair, as the contract allows.
    m_sink.textUtf16(std::u16string_view(m_units.data(), m_size));
    m_given += static_cast<std::int64_t>(m_size);
    m_size = 0;
    pace();
}

void UnitOutput::report()
{
    m_readAtReport = m_file.bytesRead();
    m_givenAtReport = m_given + static_cast<std::int64_t>(m_size);
    m_sink.progress(std::min(m_readAtReport, m_fileSize), m_fileSize);
}

void UnitOutput::finish()
{
    flush();
    m_sink.progress(m_fileSize, m_fileSize);
}

} // namespace documents
