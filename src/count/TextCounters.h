#pragma once

#include "text/Kernel.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace count {

// How many of size characters count, given how many are line breaks and spaces.
inline std::int64_t counted(std::uint64_t size, std::uint64_t breaks, std::uint64_t space,
                            bool skipSpaces)
{
    return static_cast<std::int64_t>(size - breaks - (skipSpaces ? space : 0));
}

// Each counter below counts one kind of text chunk by chunk. A chunk is tallied on its own by a
// Tallier, on any thread, before the text in front of it is known; the counter joins the tallies
// in file order. Counting in turn is tallying each chunk and joining it at once (add), so the
// one-thread and the two-thread count cannot drift apart.

// 8-bit text, counted both ways as it streams: byte by byte, and as UTF-8 characters. Text that
// turns out to be valid UTF-8 with at least one multi-byte sequence is counted by characters, so
// a Russian text counts the same from a file as from the clipboard; anything else by bytes.
class ByteCounter
{
public:
    struct Tally
    {
        // Up to an end mark, which ends the text.
        text::TextTally text;
        bool ended = false;
        // Left out once the text is known not to be UTF-8.
        std::optional<text::Utf8Validator::Piece> utf8;
    };

    // Tallies the chunks of one thread. Continuation bytes only matter while the text can still
    // be UTF-8; text that left ASCII in the last chunk is likely to again, and is tallied in one
    // pass.
    class Tallier
    {
    public:
        explicit Tallier(const ByteCounter& counter) : m_notUtf8(&counter.m_notUtf8) {}
        Tally operator()(std::span<const unsigned char> chunk);

    private:
        const std::atomic<bool>* m_notUtf8;
        bool m_lastNonAscii = false;
    };

    // utf8Mark: the text begins with the UTF-8 signature, which is no character of the text.
    explicit ByteCounter(bool utf8Mark) : m_utf8Mark(utf8Mark) {}
    ByteCounter(const ByteCounter&) = delete;
    ByteCounter& operator=(const ByteCounter&) = delete;

    // Goes on with the tally of the next chunk; returns how many bytes of text it held.
    std::size_t join(const Tally& tally, bool skipSpaces);
    std::size_t add(std::span<const unsigned char> chunk, bool skipSpaces)
    {
        return join(m_own(chunk), skipSpaces);
    }
    // An end mark was met: nothing after it is text.
    bool ended() const { return m_ended; }
    std::int64_t result() const;

private:
    const bool m_utf8Mark;
    bool m_ended = false;
    std::int64_t m_bytes = 0;
    std::int64_t m_characters = 0;
    std::uint64_t m_continuation = 0;
    text::Utf8Validator m_validator;
    // Set once the text is known not to be UTF-8, so every thread's tallies skip the check.
    std::atomic<bool> m_notUtf8 = false;
    Tallier m_own{*this};
};

// UTF-16 text of either byte order (a Windows "Unicode" text file), counted as the clipboard's
// text is: a surrogate pair is one character, even across two chunks.
class Utf16Counter
{
public:
    struct Tally
    {
        // The chunk's first byte, when it ends a unit begun in the chunk before.
        std::optional<unsigned char> lead;
        // The whole units after it, up to an end mark.
        std::size_t units = 0;
        text::Utf16Tally tally;
        bool startsLow = false;
        bool endsHigh = false;
        bool ended = false;
        // A last byte that begins a unit the next chunk ends.
        std::optional<unsigned char> trail;
    };

    class Tallier
    {
    public:
        explicit Tallier(const Utf16Counter& counter) : m_little(counter.m_little) {}
        // startsMidUnit: the chunk's first byte ends a unit begun before it.
        Tally operator()(std::span<const unsigned char> chunk, bool startsMidUnit = false);

    private:
        bool m_little;
        // Room to put the units in this machine's byte order.
        std::vector<char16_t> m_units;
    };

    explicit Utf16Counter(bool littleEndian) : m_little(littleEndian) {}
    Utf16Counter(const Utf16Counter&) = delete;
    Utf16Counter& operator=(const Utf16Counter&) = delete;

    std::size_t join(const Tally& tally, bool skipSpaces);
    std::size_t add(std::span<const unsigned char> chunk, bool skipSpaces)
    {
        return join(m_own(chunk, m_trail.has_value()), skipSpaces);
    }
    bool ended() const { return m_ended; }
    // An odd last byte is a character of its own.
    std::int64_t result() const { return m_characters + (m_trail ? 1 : 0); }

private:
    void joinUnit(char16_t unit, bool skipSpaces);

    const bool m_little;
    bool m_ended = false;
    std::int64_t m_characters = 0;
    // The last unit so far is a high surrogate, which a low one in the next chunk completes.
    bool m_highLast = false;
    std::optional<unsigned char> m_trail;
    Tallier m_own{*this};
};

} // namespace count
