/*
 * Carries text from a compound file's streams to a TextSink through two fixed buffers.
 * StreamReader keeps a window of stream bytes, which load refills from the current position.
 * UnitOutput gathers UTF-16 units from the put methods, rewriting breaks where asked, and flush
 * hands them on in stretches. A full buffer is flushed when more text arrives, so finish must come
 * last to deliver the rest.
 */
#include "documents/CompoundText.h"

#include "documents/WordText.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace documents {

StreamReader::StreamReader(CompoundStream& stream, std::string what)
    : m_stream(stream), m_what(std::move(what)), m_size(stream.size()),
      m_window(std::make_unique<Window>())
{
}

void StreamReader::damaged(const std::string& detail) const
{
    throw DocumentError(reasons::kDamaged, m_what + ": " + detail);
}

// Returns a pointer to the byte at m_position. n must not exceed kWindow, the most the window is
// filled to.
const unsigned char* StreamReader::load(std::size_t n)
{
    if (static_cast<std::int64_t>(n) > left())
        damaged("cut short");
    unsigned char* window = m_window->bytes.data();
    // A record that the window's end cuts: what the window holds of it moves to the start, so
    // that no byte is read from the file twice.
    std::size_t kept = 0;
    if (m_position >= m_windowStart &&
        m_position < m_windowStart + static_cast<std::int64_t>(m_windowSize)) {
        // With a window of 100 bytes from 1000 and the position at 1090, 10 bytes are kept and
        // reading goes on at 1100.
        kept = static_cast<std::size_t>(m_windowStart + static_cast<std::int64_t>(m_windowSize) -
                                        m_position);
        std::memmove(window, window + (m_position - m_windowStart), kept);
    }
    m_windowStart = m_position;
    m_windowSize = static_cast<std::size_t>(std::min<std::int64_t>(kWindow, left()));
    m_stream.read(m_windowStart + static_cast<std::int64_t>(kept), window + kept,
                  m_windowSize - kept);
    return window;
}

UnitOutput::UnitOutput(TextSink& sink, const CompoundFile& file, std::int64_t fileSize, bool breaks)
    : m_sink(sink), m_read(file.bytesRead()), m_fileSize(fileSize), m_breaks(breaks)
{
}

void UnitOutput::putLittleEndianInStretches(const unsigned char* bytes, std::size_t n)
{
    while (n > 0) {
        if (m_size == kUnits)
            flush();
        // n counts units of two bytes: with 10 units free and n at 25, this turn takes 20 bytes
        // and leaves 15 units for after the flush.
        const std::size_t room = std::min(n, kUnits - m_size);
        char16_t* out = m_units.data() + m_size;
        if constexpr (std::endian::native == std::endian::little) {
            if (m_breaks)
                copyLittleEndianBreaks(bytes, room, out);
            else
                std::memcpy(out, bytes, room * 2);
        } else {
            for (std::size_t i = 0; i < room; ++i)
                out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            if (m_breaks)
                rewriteBreaks(out, room);
        }
        m_size += room;
        bytes += room * 2;
        n -= room;
    }
}

void UnitOutput::putLatin1InStretches(const unsigned char* bytes, std::size_t n)
{
    while (n > 0) {
        if (m_size == kUnits)
            flush();
        const std::size_t room = std::min(n, kUnits - m_size);
        if (m_breaks)
            widenLatin1Breaks(bytes, room, m_units.data() + m_size);
        else
            widenLatin1(bytes, room, m_units.data() + m_size);
        m_size += room;
        bytes += room;
        n -= room;
    }
}

void UnitOutput::put(const char16_t* units, std::size_t n)
{
    while (n > 0) {
        if (m_size == kUnits)
            flush();
        const std::size_t room = std::min(n, kUnits - m_size);
        std::memcpy(m_units.data() + m_size, units, room * 2);
        // Done on the copy, as the caller's units are const.
        if (m_breaks)
            rewriteBreaks(m_units.data() + m_size, room);
        m_size += room;
        units += room;
        n -= room;
    }
}

void UnitOutput::rewriteBreaks(char16_t* units, std::size_t n)
{
    for (std::size_t i = 0; i < n;)
        i += rewriteBreaksToNextControl16(units + i, n - i) + 1;
}

void UnitOutput::flush()
{
    if (m_size == 0)
        return;
    // The sink's own stretch: it may end between the halves of a pair, as the contract allows.
    m_sink.textUtf16(std::u16string_view(m_units.data(), m_size));
    // Both counts change before pace, so that report's sum of m_given and m_size does not count
    // this stretch twice.
    m_given += static_cast<std::int64_t>(m_size);
    m_size = 0;
    pace();
}

void UnitOutput::report()
{
    m_readAtReport = m_read;
    m_givenAtReport = m_given + static_cast<std::int64_t>(m_size);
    // Bytes read more than once count again, so the total can pass the file's size and is capped.
    m_sink.progress(std::min(m_readAtReport, m_fileSize), m_fileSize);
}

void UnitOutput::finish()
{
    flush();
    m_sink.progress(m_fileSize, m_fileSize);
}

} // namespace documents
