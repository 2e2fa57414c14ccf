#include "count/CountRun.h"

#include "count/Handoff.h"
#include "count/Kernel.h"
#include "count/TextSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace count {

namespace {

using Clock = std::chrono::steady_clock;

// Says when the window is due for its next progress update and message handling. Counting goes
// stretch by stretch in between, since handling messages after every character would bound a
// run to a few hundred kilobytes a second.
class Ticker
{
public:
    explicit Ticker(const RunIo& io)
        : m_interval(io.tickInterval), m_progressInterval(io.progressInterval),
          m_last(Clock::now()), m_lastProgress(m_last)
    {
    }

    bool due()
    {
        const Clock::time_point now = Clock::now();
        if (now - m_last < m_interval)
            return false;
        m_last = now;
        return true;
    }

    // Asked at a tick: whether the progress bar is due to move too. A redraw of the bar costs
    // far more than handling no messages, and a bar moving thirty times a second looks smooth.
    bool progressDue()
    {
        if (m_last - m_lastProgress < m_progressInterval)
            return false;
        m_lastProgress = m_last;
        return true;
    }

private:
    std::chrono::nanoseconds m_interval;
    std::chrono::nanoseconds m_progressInterval;
    Clock::time_point m_last;
    Clock::time_point m_lastProgress;
};

struct RunAbandoned : std::runtime_error
{
    RunAbandoned() : std::runtime_error("the window was closed while the source had no data") {}
};

void setProgressMaximum(Window& window, std::int64_t maximum)
{
    // A bar whose minimum is 0 cannot take a lower maximum; an empty text fails here.
    if (maximum < 0)
        throw std::out_of_range("progress maximum below its minimum");
    window.setProgressMax(maximum);
}

// How many of size characters count, given how many are line breaks and spaces.
std::int64_t counted(std::uint64_t size, std::uint64_t breaks, std::uint64_t space, bool skipSpaces)
{
    return static_cast<std::int64_t>(size - breaks - (skipSpaces ? space : 0));
}

struct Chunk
{
    std::uint64_t codePoints = 0;
    std::uint64_t breaks = 0;
    std::uint64_t space = 0;
    // The text ends in this chunk, at a NUL.
    bool nul = false;
};

constexpr std::size_t kClipboardChunk = 64 * 1024;

// How many runs this thread has started, so a run can tell whether another one ran nested
// inside it while it handled messages.
thread_local std::uint64_t t_runsStarted = 0;

// Where chunk k of a text begins: every kClipboardChunk units, one unit later where that would
// split a surrogate pair, so a pair always lies within one chunk. Each edge is found on its own,
// so any thread can measure any chunk.
std::size_t chunkBegin(std::u16string_view text, std::size_t k)
{
    const std::size_t at = std::min(text.size(), k * kClipboardChunk);
    return at > 0 && startsSurrogatePair(text, at - 1) ? at + 1 : at;
}

// Chunk k up to the text's first NUL.
Chunk measureChunk(std::u16string_view text, std::size_t k)
{
    const std::size_t begin = chunkBegin(text, k);
    std::size_t end = chunkBegin(text, k + 1);
    const char16_t* data = text.data() + begin;
    Utf16Tally t = tallyUtf16(data, end - begin);
    const bool nul = t.nul;
    if (nul) {
        end = begin + findNul16(data, end - begin);
        t = tallyUtf16(data, end - begin);
    }
    return {end - begin - t.pairs, t.breaks, t.space, nul};
}

unsigned processorsFor(const RunIo& io)
{
    return io.processors > 0 ? io.processors : usableProcessors();
}

// The text up to its first NUL, in chunks, so each chunk's code points are known before the
// progress maximum must be set. One pass over the text; a long one hands the window its
// messages on the way, so a huge clipboard never freezes it. From io.sharedMeasureFrom units on,
// a helper thread measures the second half meanwhile: a long text lies in main memory, which
// one core alone reads at well under the speed it gives.
std::vector<Chunk> chunkClipboardText(std::u16string_view text, std::int64_t& length,
                                      Window& window, Ticker& ticker, const RunIo& io)
{
    const std::size_t count = (text.size() + kClipboardChunk - 1) / kClipboardChunk;
    std::vector<Chunk> measured(count);
    std::unique_ptr<Handoff> helper;
    if (count > 1 && text.size() >= io.sharedMeasureFrom && processorsFor(io) > 1) {
        try {
            helper = std::make_unique<Handoff>(count / 2, count, count, io.helperPatience,
                                               [&measured, text](std::uint64_t k) {
                                                   measured[k] = measureChunk(text, k);
                                                   return !measured[k].nul;
                                               });
        } catch (const std::system_error&) {
            // No thread to be had: this one measures all of it.
        }
    }
    std::vector<Chunk> chunks;
    length = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Chunk c = helper && helper->take(k) == Handoff::Take::Delivered
                            ? measured[k]
                            : measureChunk(text, k);
        if (c.codePoints > 0)
            chunks.push_back(c);
        length += static_cast<std::int64_t>(c.codePoints);
        if (c.nul)
            break;
        if (ticker.due())
            window.processMessages();
    }
    return chunks;
}

std::int64_t countClipboard(Window& window, Clipboard& clipboard, Ticker& ticker, const RunIo& io)
{
    window.appendLine(lines::kClipboard);
    if (!clipboard.hasText())
        window.appendLine(lines::kNoText);
    const ClipboardText text = clipboard.text();
    const std::uint64_t runsBefore = t_runsStarted;
    std::int64_t length = 0;
    const std::vector<Chunk> chunks = chunkClipboardText(text.units, length, window, ticker, io);
    // A run nested in the measuring has set its own maximum, which would have replaced this
    // one had it been set first; it stays in force.
    if (t_runsStarted == runsBefore || length == 0)
        setProgressMaximum(window, length - 1);

    std::int64_t count = 0;
    std::int64_t examined = 0;
    // Read after the measuring: a change made while it handled messages applies from the
    // first character on.
    bool skipSpaces = window.passSpaceChecked();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        count += counted(c.codePoints, c.breaks, c.space, skipSpaces);
        examined += static_cast<std::int64_t>(c.codePoints);
        const bool last = i + 1 == chunks.size();
        if (ticker.due() || last) {
            if (ticker.progressDue() || last)
                window.setProgressPosition(examined - 1);
            window.processMessages();
            // Options change only while messages are handled, so they are read again here.
            skipSpaces = window.passSpaceChecked();
        }
    }
    return count;
}

// Counts a file both ways as it streams: byte by byte, and as UTF-8 characters. A file that
// turns out to be valid UTF-8 with at least one multi-byte sequence is counted by characters,
// so a Russian text counts the same from a file as from the clipboard. A file that begins with a
// UTF-16 byte-order mark (a Windows "Unicode" text) is counted as the clipboard's text is.
class FileCount
{
public:
    // Counts the text in a block: all of it, or what comes before an end mark, which ends the
    // text. Returns how many bytes that is.
    std::size_t add(std::span<const unsigned char> block, bool skipSpaces)
    {
        if (m_form == Form::Undecided) {
            if (!m_stashed && block.size() == 1) {
                if (block[0] != 0xFF && block[0] != 0xFE) {
                    m_form = Form::Bytes;
                    return addBytes(block, skipSpaces);
                }
                // Half a byte-order mark, perhaps: a pipe may hand over one byte at a time.
                m_stash = block[0];
                m_stashed = true;
                return 1;
            }
            const unsigned char first = m_stashed ? m_stash : block[0];
            const unsigned char second = m_stashed ? block[0] : block[1];
            if (first == 0xFF && second == 0xFE)
                m_form = Form::Utf16Le;
            else if (first == 0xFE && second == 0xFF)
                m_form = Form::Utf16Be;
            else
                m_form = Form::Bytes;
            if (m_form != Form::Bytes) {
                // The mark is not counted.
                const std::size_t markBytes = m_stashed ? 1 : 2;
                return markBytes + addUtf16(block.subspan(markBytes), skipSpaces);
            }
            if (m_stashed)
                addBytes({&m_stash, 1}, skipSpaces);
        }
        return m_form == Form::Bytes ? addBytes(block, skipSpaces) : addUtf16(block, skipSpaces);
    }

    std::int64_t result() const
    {
        switch (m_form) {
        case Form::Undecided:
            return m_stashed ? 1 : 0;
        case Form::Utf16Le:
        case Form::Utf16Be:
            // An odd last byte is a character of its own.
            return m_characters + (m_oddByte ? 1 : 0);
        case Form::Bytes:
            break;
        }
        if (!m_validator.complete() || m_continuation == 0)
            return m_bytes;
        const bool bom =
            m_headSize == 3 && m_head[0] == 0xEF && m_head[1] == 0xBB && m_head[2] == 0xBF;
        return m_characters - (bom ? 1 : 0);
    }

private:
    enum class Form { Undecided, Bytes, Utf16Le, Utf16Be };

    std::size_t addBytes(std::span<const unsigned char> block, bool skipSpaces)
    {
        // Continuation bytes only matter while the text can still be UTF-8; text that has
        // left ASCII before is likely to again, and is tallied in one pass.
        const Continuation continuation = m_validator.broken() ? Continuation::Never
                                          : m_lastNonAscii     ? Continuation::Always
                                                               : Continuation::IfNonAscii;
        const TextTally text = tallyText(block.data(), block.size(), continuation);
        const ByteTally& t = text.tally;
        block = block.first(text.length);
        m_lastNonAscii = t.nonAscii;
        const std::int64_t n = counted(block.size(), t.breaks, t.space, skipSpaces);
        m_bytes += n;
        m_characters += n - static_cast<std::int64_t>(t.continuation);
        m_continuation += t.continuation;
        // An ASCII block cannot break UTF-8 that was whole before it.
        if (!m_validator.broken() && (t.nonAscii || !m_validator.complete()))
            m_validator.feed(block.data(), block.size());
        for (std::size_t i = 0; m_headSize < sizeof m_head && i < block.size(); ++i)
            m_head[m_headSize++] = block[i];
        return text.length;
    }

    // Where the first U+001A unit begins in bytes (units from offset 0, whole units only),
    // or size when there is none. The byte 0x1A alone is common in UTF-16 text: it is the low
    // half of "К", U+041A, among others.
    std::size_t findEndMark16(const unsigned char* bytes, std::size_t size) const
    {
        const std::size_t markAt = m_form == Form::Utf16Le ? 0 : 1;
        for (std::size_t from = 0; from < size;) {
            const auto* hit =
                static_cast<const unsigned char*>(std::memchr(bytes + from, kEndMark, size - from));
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

    std::size_t addUtf16(std::span<const unsigned char> block, bool skipSpaces)
    {
        // A unit cut by the block's end waits for its other byte in the next; only then is the
        // block copied behind it.
        const std::size_t carried = m_oddByte ? 1 : 0;
        std::span<const unsigned char> all = block;
        if (carried) {
            m_carriedBlock.assign(1, m_odd);
            m_carriedBlock.insert(m_carriedBlock.end(), block.begin(), block.end());
            all = m_carriedBlock;
        }
        const unsigned char* bytes = all.data();
        const std::size_t whole = all.size() - all.size() % 2;
        const std::size_t text = findEndMark16(bytes, whole);
        const bool ended = text < whole;

        const std::size_t n = text / 2;
        m_units.resize(n);
        const bool little = m_form == Form::Utf16Le;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned lo = bytes[2 * i + (little ? 0 : 1)];
            const unsigned hi = bytes[2 * i + (little ? 1 : 0)];
            m_units[i] = static_cast<char16_t>(hi << 8 | lo);
        }
        const Utf16Tally t = tallyUtf16(m_units.data(), n);
        // A pair whose halves lie in two blocks is one character too.
        const bool pairAcross = n > 0 && m_highLast && m_units[0] >= 0xDC00 && m_units[0] <= 0xDFFF;
        m_characters += counted(n - t.pairs - (pairAcross ? 1 : 0), t.breaks, t.space, skipSpaces);
        if (n > 0)
            m_highLast = m_units[n - 1] >= 0xD800 && m_units[n - 1] <= 0xDBFF;
        m_oddByte = !ended && all.size() % 2 == 1;
        if (m_oddByte)
            m_odd = all.back();
        if (!ended)
            return block.size();
        // The mark's first byte may be the one carried over from the block before.
        return text >= carried ? text - carried : 0;
    }

    Form m_form = Form::Undecided;
    unsigned char m_stash = 0;
    bool m_stashed = false;

    std::int64_t m_bytes = 0;
    std::int64_t m_characters = 0;
    std::uint64_t m_continuation = 0;
    bool m_lastNonAscii = false;
    Utf8Validator m_validator;
    unsigned char m_head[3] = {};
    std::size_t m_headSize = 0;

    std::vector<unsigned char> m_carriedBlock;
    std::vector<char16_t> m_units;
    bool m_highLast = false;
    bool m_oddByte = false;
    unsigned char m_odd = 0;
};

std::int64_t countFile(Window& window, std::optional<TextFileReader>& reader, const RunIo& io,
                       Ticker& ticker)
{
    const std::int64_t size = FileSizeOf(window.fileName());
    setProgressMaximum(window, size);
    ReaderIo readerIo;
    readerIo.read = io.read;
    readerIo.idle = [&window] {
        window.processMessages();
        // A source that never ends must not keep a closed window's program alive.
        if (window.closeRequested())
            throw RunAbandoned();
    };
    reader.emplace(window.fileName(), std::move(readerIo));

    FileCount count;
    std::int64_t readCount = 0;
    bool skipSpaces = window.passSpaceChecked();
    const auto tick = [&] {
        if (!ticker.due())
            return;
        if (ticker.progressDue())
            window.setProgressPosition(readCount);
        window.processMessages();
        if (reader->isStream() && window.closeRequested())
            throw RunAbandoned();
        skipSpaces = window.passSpaceChecked();
    };
    // A long regular file is read ahead on a second thread while this one counts; this one
    // never waits for it, so the window gets its messages between blocks as always.
    std::optional<ReadAhead> ahead;
    if (reader->readsAtOffsets() && size >= io.readAheadFrom && processorsFor(io) > 1) {
        try {
            ahead.emplace(*reader, io.helperPatience);
        } catch (const std::system_error&) {
            // No thread to be had: this one reads as it counts.
        }
    }
    const auto next = [&] { return ahead ? ahead->nextBlock() : reader->nextBlock(); };
    for (auto block = next(); !block.empty(); block = next()) {
        const std::size_t text = count.add(block, skipSpaces);
        readCount += static_cast<std::int64_t>(text);
        if (text < block.size())
            break; // an end mark: nothing after it is counted
        tick();
    }
    window.setProgressPosition(readCount);
    window.processMessages();
    window.appendLine(lines::kFile + window.fileName());
    return count.result();
}

void appendPrices(Window& window, std::int64_t count, const Separators& separators)
{
    // Each line reads its fields again, and the price is not read at all for a bad block size.
    if (readBlockSize(window.forText()) <= 0)
        return;
    if (readPrice(window.costText(), separators) <= 0.0L)
        return;
    const auto block = [&] { return static_cast<long double>(readBlockSize(window.forText())); };
    const auto price = [&] { return readPrice(window.costText(), separators); };
    // A result past the extended range is an overflow, and fails the run like any arithmetic
    // error, rather than printing an infinite price.
    const auto checked = [](long double value) {
        if (!std::isfinite(value))
            throw std::overflow_error("price out of range");
        return value;
    };
    const long double one = checked(price() / block());
    window.appendLine(lines::kOneChar + formatFloat(one, separators.decimal));
    window.appendLine(lines::kRule);
    const long double total = checked((price() * static_cast<long double>(count)) / block());
    window.appendLine(lines::kTotal + formatFloat(total, separators.decimal) + lines::kCurrency);
}

} // namespace

void runCount(Window& window, Clipboard& clipboard, const Separators& separators, const RunIo& io)
{
    ++t_runsStarted;
    window.ClearMemo();
    std::int64_t count = 0;
    window.setProgressPosition(0);
    std::optional<TextFileReader> reader;
    try {
        Ticker ticker(io);
        if (window.bufferChecked())
            count += countClipboard(window, clipboard, ticker, io);
        if (window.fileChecked())
            count += countFile(window, reader, io, ticker);
        window.setActivePage(1);
        window.appendLine(lines::kFound + formatCount(count));
        appendPrices(window, count, separators);
        if (reader)
            reader->close();
    } catch (...) {
        reader.reset();
        window.setActivePage(1);
        window.appendLine(lines::kError);
    }
    window.setProgressPosition(0);
}

} // namespace count
