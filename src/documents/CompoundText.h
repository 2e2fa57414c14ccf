#pragma once

#include "documents/CompoundFile.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace documents {

// The bytes of one stream, read through a window of 256 KiB: a record's bytes are taken at once
// and stay valid until the next take. A window of this size is read by a quarter of the system
// calls a 64 KiB one takes, and still stays in the second-level cache, where the text is copied
// out of it. Throws DocumentError(kDamaged), its detail starting with
// what, for a read past the stream's end.
class StreamReader
{
public:
    static constexpr std::size_t kWindow = 256 * 1024;
    // Bytes taken may be read this far past their end (what lies there is no text of theirs),
    // so that a vector loop runs over whole vectors.
    static constexpr std::size_t kSlack = 64;

    StreamReader(CompoundStream& stream, std::string what);

    std::int64_t position() const { return m_position; }
    std::int64_t size() const { return m_size; }
    std::int64_t left() const { return m_size - m_position; }
    void seek(std::int64_t offset)
    {
        if (offset < 0 || offset > m_size)
            damaged("a place past the end of its stream");
        m_position = offset;
    }
    // The next n bytes (n at most kWindow), moved past.
    const unsigned char* take(std::size_t n)
    {
        const unsigned char* bytes = inWindow(n);
        if (bytes == nullptr)
            bytes = load(n);
        m_position += static_cast<std::int64_t>(n);
        return bytes;
    }
    // The next n bytes, not moved past.
    const unsigned char* peek(std::size_t n)
    {
        const unsigned char* bytes = inWindow(n);
        return bytes != nullptr ? bytes : load(n);
    }
    void skip(std::int64_t n)
    {
        if (n < 0 || n > left())
            damaged("cut short");
        m_position += n;
    }

    [[noreturn]] void damaged(const std::string& detail) const;

private:
    // The next n bytes where the window holds them already, else null.
    const unsigned char* inWindow(std::size_t n) const
    {
        const auto offset = static_cast<std::uint64_t>(m_position - m_windowStart);
        if (m_position < m_windowStart || offset > m_windowSize || n > m_windowSize - offset)
            return nullptr;
        return m_window->bytes.data() + offset;
    }
    // Reads the window anew from the next byte on.
    const unsigned char* load(std::size_t n);

    CompoundStream& m_stream;
    std::string m_what;
    std::int64_t m_size;
    std::int64_t m_position = 0;
    std::int64_t m_windowStart = 0;
    std::size_t m_windowSize = 0;
    // Page-aligned, as the system's cache is: a copy out of it into memory aligned otherwise
    // takes longer.
    struct alignas(4096) Window
    {
        std::array<unsigned char, kWindow + kSlack> bytes;
    };
    std::unique_ptr<Window> m_window;
};

// 8-bit characters whose high byte is zero widened to n units at out, which has room for
// whole vectors: kSlack units past n. bytes may be read kSlack past n, as a StreamReader's may.
void widenLatin1(const unsigned char* bytes, std::size_t n, char16_t* out);
// As widenLatin1, the breaks of a text (CR, VT and the other marks rewriteBreaksToNextControl16
// rewrites) made line feeds on the way.
void widenLatin1Breaks(const unsigned char* bytes, std::size_t n, char16_t* out);
// n units stored little-endian at bytes, at any alignment, copied to out with their breaks made
// line feeds, on a little-endian host. Room and reach as widenLatin1's.
void copyLittleEndianBreaks(const unsigned char* bytes, std::size_t n, char16_t* out);

// Text of a reader in UTF-16, handed to the sink in stretches of 8 Ki units, with progress at
// least every 64 KiB read from the file or given out. With breaks, the paragraph and line ends
// in all the text given (CR, VT) become line feeds as the text is copied in: a pass of its own
// over each stretch would read it all once more.
class UnitOutput
{
public:
    UnitOutput(TextSink& sink, const CompoundFile& file, std::int64_t fileSize,
               bool breaks = false);

    void put(char16_t unit)
    {
        if (m_size == kUnits)
            flush();
        m_units[m_size++] = m_breaks && isBreak(unit) ? u'\n' : unit;
    }
    // n units stored little-endian, as the formats keep them, taken from a StreamReader. A
    // workbook's strings are short and mostly fit in the stretch: they cost no loop and no call.
    void putLittleEndian(const unsigned char* bytes, std::size_t n)
    {
        if constexpr (std::endian::native == std::endian::little) {
            if (!m_breaks && n <= kUnits - m_size) {
                std::memcpy(m_units.data() + m_size, bytes, n * 2);
                m_size += n;
                return;
            }
        }
        putLittleEndianInStretches(bytes, n);
    }
    // n characters of 8 bits whose high byte is zero, taken from a StreamReader.
    void putLatin1(const unsigned char* bytes, std::size_t n)
    {
        if (!m_breaks && n <= kUnits - m_size) {
            widenLatin1(bytes, n, m_units.data() + m_size);
            m_size += n;
            return;
        }
        putLatin1InStretches(bytes, n);
    }
    void put(const char16_t* units, std::size_t n);

    // Tells the sink how far the reading is, when it is due.
    void pace()
    {
        if (m_read - m_readAtReport >= kProgressBytes ||
            m_given + static_cast<std::int64_t>(m_size) - m_givenAtReport >= kProgressUnits)
            report();
    }
    // Hands the rest to the sink and puts the bar at the file's end.
    void finish();

private:
    static constexpr std::int64_t kProgressBytes = 64 * 1024;
    static constexpr std::int64_t kProgressUnits = 32 * 1024;
    static constexpr std::size_t kUnits = 8 * 1024;

    static bool isBreak(char16_t unit)
    {
        return unit == 0x0D || unit == 0x0B || unit == 0x0C || unit == 0x0E || unit == 0x07;
    }
    static void rewriteBreaks(char16_t* units, std::size_t n);
    void putLittleEndianInStretches(const unsigned char* bytes, std::size_t n);
    void putLatin1InStretches(const unsigned char* bytes, std::size_t n);
    void flush();
    void report();

    TextSink& m_sink;
    const std::int64_t& m_read; // the file's bytes read so far
    std::int64_t m_fileSize;
    bool m_breaks;
    // Room past the stretch for the whole vectors widenLatin1 writes.
    alignas(64) std::array<char16_t, kUnits + StreamReader::kSlack> m_units{};
    std::size_t m_size = 0;
    std::int64_t m_given = 0;
    std::int64_t m_readAtReport = 0;
    std::int64_t m_givenAtReport = 0;
};

} // namespace documents
