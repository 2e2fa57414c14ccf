#pragma once

#include "documents/CompoundFile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace documents {

// The bytes of one stream, read through a window of 64 KiB: a record's bytes are taken at once
// and stay valid until the next take. Throws DocumentError(kDamaged), its detail starting with
// what, for a read past the stream's end.
class StreamReader
{
public:
    static constexpr std::size_t kWindow = 64 * 1024;

    StreamReader(CompoundStream& stream, std::string what);

    std::int64_t position() const { return m_position; }
    std::int64_t size() const { return m_stream.size(); }
    std::int64_t left() const { return m_stream.size() - m_position; }
    void seek(std::int64_t offset);
    // The next n bytes (n at most kWindow), moved past.
    const unsigned char* take(std::size_t n);
    // The next n bytes, not moved past.
    const unsigned char* peek(std::size_t n);
    void skip(std::int64_t n);

    [[noreturn]] void damaged(const std::string& detail) const;

private:
    CompoundStream& m_stream;
    std::string m_what;
    std::int64_t m_position = 0;
    std::int64_t m_windowStart = 0;
    std::size_t m_windowSize = 0;
    // Page-aligned, as the system's cache is: a copy out of it into memory aligned otherwise
    // takes longer.
    struct alignas(4096) Window
    {
        std::array<unsigned char, kWindow> bytes;
    };
    std::unique_ptr<Window> m_window;
};

// Text of a reader in UTF-16, handed to the sink in stretches of 8 Ki units, with progress at
// least every 64 KiB read from the file or given out.
class UnitOutput
{
public:
    UnitOutput(TextSink& sink, const CompoundFile& file, std::int64_t fileSize);

    void put(char16_t unit)
    {
        if (m_size == m_units.size())
            flush();
        m_units[m_size++] = unit;
    }
    // n units stored little-endian, as the formats keep them; with breaks, the paragraph and
    // line ends among them (CR, VT) become line feeds.
    void putLittleEndian(const unsigned char* bytes, std::size_t n, bool breaks = false);
    // n characters of 8 bits whose high byte is zero.
    void putLatin1(const unsigned char* bytes, std::size_t n, bool breaks = false);
    void put(const char16_t* units, std::size_t n);

    // Tells the sink how far the reading is, when it is due.
    void pace()
    {
        if (m_file.bytesRead() - m_readAtReport >= kProgressBytes ||
            m_given + static_cast<std::int64_t>(m_size) - m_givenAtReport >= kProgressUnits)
            report();
    }
    // Hands the rest to the sink and puts the bar at the file's end.
    void finish();

private:
    static constexpr std::int64_t kProgressBytes = 64 * 1024;
    static constexpr std::int64_t kProgressUnits = 32 * 1024;

    void flush();
    void report();
    void rewriteBreaks(char16_t* units, std::size_t n);

    TextSink& m_sink;
    const CompoundFile& m_file;
    std::int64_t m_fileSize;
    alignas(64) std::array<char16_t, 8 * 1024> m_units{};
    std::size_t m_size = 0;
    std::int64_t m_given = 0;
    std::int64_t m_readAtReport = 0;
    std::int64_t m_givenAtReport = 0;
};

} // namespace documents
