#include "count/TextCounters.h"

#include <cstring>

namespace count {

ByteCounter::Tally ByteCounter::Tallier::operator()(std::span<const unsigned char> chunk)
{
    const bool checkUtf8 = !m_notUtf8->load(std::memory_order_relaxed);
    const text::Continuation continuation = !checkUtf8       ? text::Continuation::Never
                                            : m_lastNonAscii ? text::Continuation::Always
                                                             : text::Continuation::IfNonAscii;
    Tally t;
    t.text = text::tallyText(chunk.data(), chunk.size(), continuation);
    t.ended = t.text.length < chunk.size();
    if (checkUtf8)
        t.utf8 = text::Utf8Validator::check(chunk.data(), t.text.length, !t.text.tally.nonAscii);
    m_lastNonAscii = t.text.tally.nonAscii;
    return t;
}

std::size_t ByteCounter::join(const Tally& t, bool skipSpaces)
{
    const text::ByteTally& bytes = t.text.tally;
    const std::int64_t n = counted(t.text.length, bytes.breaks, bytes.space, skipSpaces);
    m_bytes += n;
    m_characters += n - static_cast<std::int64_t>(bytes.continuation);
    m_continuation += bytes.continuation;
    // A chunk left unchecked comes only once the text is known not to be UTF-8.
    if (t.utf8) {
        m_validator.join(*t.utf8);
        if (m_validator.broken())
            m_notUtf8.store(true, std::memory_order_relaxed);
    }
    m_ended = t.ended;
    return t.text.length;
}

std::int64_t ByteCounter::result() const
{
    if (!m_validator.complete() || m_continuation == 0)
        return m_bytes;
    return m_characters - (m_utf8Mark ? 1 : 0);
}

namespace {

// Where the first U+001A unit begins in bytes (whole units from offset 0), or size when there is
// none. The byte 0x1A alone is common in UTF-16 text: it is the low half of "К", U+041A, among
// others.
std::size_t findEndMark16(const unsigned char* bytes, std::size_t size, bool little)
{
    const std::size_t markAt = little ? 0 : 1;
    for (std::size_t from = 0; from < size;) {
        const auto* hit = static_cast<const unsigned char*>(
            std::memchr(bytes + from, text::kEndMark, size - from));
        if (!hit)
            break;
        const std::size_t at = static_cast<std::size_t>(hit - bytes);
        const std::size_t unit = at - at % 2;
        if (at % 2 == markAt && unit + 2 <= size && bytes[unit + 1 - markAt] == 0)
            return unit;
        from = at + 1;
    }
    return size;
}

char16_t unitOf(unsigned char first, unsigned char second, bool little)
{
    return static_cast<char16_t>(little ? second << 8 | first : first << 8 | second);
}

} // namespace

Utf16Counter::Tally Utf16Counter::Tallier::operator()(std::span<const unsigned char> chunk,
                                                      bool startsMidUnit)
{
    Tally t;
    if (startsMidUnit && !chunk.empty()) {
        t.lead = chunk[0];
        chunk = chunk.subspan(1);
    }
    const std::size_t whole = chunk.size() - chunk.size() % 2;
    const std::size_t text = findEndMark16(chunk.data(), whole, m_little);
    t.ended = text < whole;
    const std::size_t n = text / 2;
    m_units.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_units[i] = unitOf(chunk[2 * i], chunk[2 * i + 1], m_little);
    t.units = n;
    t.tally = text::tallyUtf16(m_units.data(), n);
    t.startsLow = n > 0 && text::isLowSurrogate(m_units[0]);
    t.endsHigh = n > 0 && text::isHighSurrogate(m_units[n - 1]);
    if (!t.ended && whole < chunk.size())
        t.trail = chunk.back();
    return t;
}

void Utf16Counter::joinUnit(char16_t unit, bool skipSpaces)
{
    const text::Utf16Tally t = text::tallyUtf16(&unit, 1);
    const bool pairAcross = m_highLast && text::isLowSurrogate(unit);
    m_characters += counted(pairAcross ? 0 : 1, t.breaks, t.space, skipSpaces);
    m_highLast = text::isHighSurrogate(unit);
}

std::size_t Utf16Counter::join(const Tally& t, bool skipSpaces)
{
    std::size_t text = 0;
    if (t.lead) {
        // The unit the last chunk's odd byte began; if it is the end mark, its first byte was
        // text of the chunk before, and this chunk holds none.
        const char16_t unit = unitOf(*m_trail, *t.lead, m_little);
        m_trail.reset();
        if (unit == text::kEndMark) {
            m_ended = true;
            return 0;
        }
        joinUnit(unit, skipSpaces);
        text = 1;
    }
    // A pair whose halves lie in two chunks is one character too.
    const bool pairAcross = m_highLast && t.startsLow;
    m_characters += counted(t.units - t.tally.pairs - (pairAcross ? 1 : 0), t.tally.breaks,
                            t.tally.space, skipSpaces);
    if (t.units > 0)
        m_highLast = t.endsHigh;
    text += 2 * t.units;
    m_ended = t.ended;
    if (t.trail) {
        m_trail = t.trail;
        ++text;
    }
    return text;
}

} // namespace count
