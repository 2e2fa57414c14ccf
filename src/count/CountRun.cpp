#include "count/CountRun.h"

#include "count/Handoff.h"
#include "count/Kernel.h"
#include "count/TextSources.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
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
    // Each thread's chunks apart: a chunk the window's thread took over may still be in the
    // helper's hands.
    std::vector<Chunk> measured;
    std::vector<Chunk> ownMeasured;
    std::unique_ptr<Handoff> helper;
    if (count > 1 && text.size() >= io.sharedMeasureFrom && processorsFor(io) > 1) {
        measured.resize(count);
        ownMeasured.resize(count);
        try {
            helper = std::make_unique<Handoff>(
                count / 2, count, count, io.helperPatience,
                [&measured, &ownMeasured, text](std::uint64_t k, Handoff::Worker worker) {
                    Chunk& c = worker == Handoff::Worker::Helper ? measured[k] : ownMeasured[k];
                    c = measureChunk(text, k);
                    return !c.nul;
                });
        } catch (const std::system_error&) {
            // No thread to be had: this one measures all of it.
        }
    }
    std::vector<Chunk> chunks;
    length = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Chunk c = !helper                                      ? measureChunk(text, k)
                        : helper->take(k) == Handoff::Worker::Helper ? measured[k]
                                                                     : ownMeasured[k];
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

// Where the first U+001A unit begins in bytes (units from offset 0, whole units only), or size
// when there is none. The byte 0x1A alone is common in UTF-16 text: it is the low half of "К",
// U+041A, among others.
std::size_t findEndMark16(const unsigned char* bytes, std::size_t size, bool little)
{
    const std::size_t markAt = little ? 0 : 1;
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

// The whole UTF-16 units at the start of some bytes, up to an end mark.
struct Utf16Piece
{
    std::size_t units = 0;
    Utf16Tally tally;
    // Its first unit could finish a pair begun before it, its last one begin a pair.
    bool startsLow = false;
    bool endsHigh = false;
    bool ended = false;
};

Utf16Piece tallyUtf16Bytes(const unsigned char* bytes, std::size_t size, bool little,
                           std::vector<char16_t>& units)
{
    Utf16Piece piece;
    const std::size_t whole = size - size % 2;
    const std::size_t text = findEndMark16(bytes, whole, little);
    piece.ended = text < whole;
    const std::size_t n = text / 2;
    units.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned lo = bytes[2 * i + (little ? 0 : 1)];
        const unsigned hi = bytes[2 * i + (little ? 1 : 0)];
        units[i] = static_cast<char16_t>(hi << 8 | lo);
    }
    piece.units = n;
    piece.tally = tallyUtf16(units.data(), n);
    piece.startsLow = n > 0 && isLowSurrogate(units[0]);
    piece.endsHigh = n > 0 && isHighSurrogate(units[n - 1]);
    return piece;
}

// Counts a file both ways as it streams: byte by byte, and as UTF-8 characters. A file that
// turns out to be valid UTF-8 with at least one multi-byte sequence is counted by characters,
// so a Russian text counts the same from a file as from the clipboard. A file that begins with a
// UTF-16 byte-order mark (a Windows "Unicode" text) is counted as the clipboard's text is.
//
// Its blocks are either added in turn, or tallied on their own by any thread (tallyBlock) and
// joined in file order; both give the same count.
class FileCount
{
public:
    enum class Form { Undecided, Bytes, Utf16Le, Utf16Be };

    // What a count needs of one block, tallied before the text in front of it is known.
    struct BlockTally
    {
        // The bytes of text in the block: all of them, or those before an end mark.
        std::size_t text = 0;
        bool ended = false;
        // 8-bit text; the UTF-8 check is left out once the text is known not to be UTF-8.
        ByteTally bytes;
        bool utf8Checked = false;
        Utf8Validator::Piece utf8;
        // UTF-16 text, in whole units from the block's start, and a last byte left over.
        Utf16Piece units;
        std::optional<unsigned char> oddByte;
    };

    // A block of a text whose form is known, on its own; `units` is room to work in.
    static BlockTally tallyBlock(Form form, std::span<const unsigned char> block,
                                 Continuation continuation, bool checkUtf8,
                                 std::vector<char16_t>& units)
    {
        BlockTally t;
        if (form == Form::Bytes) {
            const TextTally text = tallyText(block.data(), block.size(), continuation);
            t.text = text.length;
            t.ended = text.length < block.size();
            t.bytes = text.tally;
            t.utf8Checked = checkUtf8;
            if (checkUtf8)
                t.utf8 = Utf8Validator::check(block.data(), text.length, !text.tally.nonAscii);
            return t;
        }
        t.units = tallyUtf16Bytes(block.data(), block.size(), form == Form::Utf16Le, units);
        t.ended = t.units.ended;
        t.text = t.ended ? 2 * t.units.units : block.size();
        if (!t.ended && block.size() % 2 == 1)
            t.oddByte = block.back();
        return t;
    }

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

    // Goes on with a block that tallyBlock() tallied for this count's form. The first bytes of
    // the file must have been added: they decide the form, and a UTF-8 signature among them.
    void join(const BlockTally& t, bool skipSpaces)
    {
        if (m_form == Form::Bytes) {
            joinBytes(t, skipSpaces);
            return;
        }
        joinUtf16(t.units, skipSpaces);
        m_oddByte = t.oddByte.has_value();
        m_odd = t.oddByte.value_or(0);
    }

    Form form() const { return m_form; }
    // The text is known not to be UTF-8, so a block's UTF-8 check may be left out.
    bool notUtf8() const { return m_validator.broken(); }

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
    std::size_t addBytes(std::span<const unsigned char> block, bool skipSpaces)
    {
        // Continuation bytes only matter while the text can still be UTF-8; text that has
        // left ASCII before is likely to again, and is tallied in one pass.
        const Continuation continuation = m_validator.broken() ? Continuation::Never
                                          : m_lastNonAscii     ? Continuation::Always
                                                               : Continuation::IfNonAscii;
        const BlockTally t =
            tallyBlock(Form::Bytes, block, continuation, !m_validator.broken(), m_units);
        m_lastNonAscii = t.bytes.nonAscii;
        joinBytes(t, skipSpaces);
        for (std::size_t i = 0; m_headSize < sizeof m_head && i < t.text; ++i)
            m_head[m_headSize++] = block[i];
        return t.text;
    }

    void joinBytes(const BlockTally& t, bool skipSpaces)
    {
        const std::int64_t n = counted(t.text, t.bytes.breaks, t.bytes.space, skipSpaces);
        m_bytes += n;
        m_characters += n - static_cast<std::int64_t>(t.bytes.continuation);
        m_continuation += t.bytes.continuation;
        // A block left unchecked comes only once the text is known not to be UTF-8.
        if (t.utf8Checked)
            m_validator.join(t.utf8);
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
        const Utf16Piece piece =
            tallyUtf16Bytes(all.data(), all.size(), m_form == Form::Utf16Le, m_units);
        joinUtf16(piece, skipSpaces);
        m_oddByte = !piece.ended && all.size() % 2 == 1;
        if (m_oddByte)
            m_odd = all.back();
        if (!piece.ended)
            return block.size();
        // The mark's first byte may be the one carried over from the block before.
        const std::size_t text = 2 * piece.units;
        return text >= carried ? text - carried : 0;
    }

    void joinUtf16(const Utf16Piece& piece, bool skipSpaces)
    {
        // A pair whose halves lie in two blocks is one character too.
        const bool pairAcross = m_highLast && piece.startsLow;
        const Utf16Tally& t = piece.tally;
        m_characters +=
            counted(piece.units - t.pairs - (pairAcross ? 1 : 0), t.breaks, t.space, skipSpaces);
        if (piece.units > 0)
            m_highLast = piece.endsHigh;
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
    const auto finish = [&] {
        window.setProgressPosition(readCount);
        window.processMessages();
        window.appendLine(lines::kFile + window.fileName());
        return count.result();
    };
    const auto countInTurn = [&] {
        for (auto block = reader->nextBlock(); !block.empty(); block = reader->nextBlock()) {
            const std::size_t text = count.add(block, skipSpaces);
            readCount += static_cast<std::int64_t>(text);
            if (text < block.size())
                break; // an end mark: nothing after it is counted
            tick();
        }
        return finish();
    };
    if (!reader->readsAtOffsets() || size < io.readAheadFrom || processorsFor(io) < 2)
        return countInTurn();
    // A long regular file is read and tallied by two threads, each block on the thread that
    // read it. The first block goes first: it tells how the rest is to be read.
    const auto first = reader->nextBlock();
    if (first.empty())
        return finish();
    const std::size_t firstText = count.add(first, skipSpaces);
    readCount += static_cast<std::int64_t>(firstText);
    if (firstText < first.size())
        return finish();
    tick();
    if (first.size() < TextFileReader::kBlockSize)
        return countInTurn(); // shorter than it was a moment ago
    // Set once the text is known not to be UTF-8, so that later blocks skip the check.
    std::atomic<bool> notUtf8 = count.notUtf8();
    std::optional<ReadAhead<FileCount::BlockTally>> ahead;
    try {
        ahead.emplace(
            *reader, TextFileReader::kBlockSize, io.helperPatience,
            [form = count.form(), &notUtf8](std::span<const unsigned char> block,
                                            FileCount::BlockTally& tally) {
                // Per thread: room to decode UTF-16, and how the last block went.
                thread_local std::vector<char16_t> units;
                thread_local bool lastNonAscii = false;
                const bool check = !notUtf8.load(std::memory_order_relaxed);
                const Continuation continuation = !check         ? Continuation::Never
                                                  : lastNonAscii ? Continuation::Always
                                                                 : Continuation::IfNonAscii;
                tally = FileCount::tallyBlock(form, block, continuation, check, units);
                lastNonAscii = tally.bytes.nonAscii;
                return !tally.ended;
            },
            ReadAhead<FileCount::BlockTally>::kDefaultSlots, io.aheadBlockSize);
    } catch (const std::system_error&) {
        // No thread to be had: this one reads the rest in turn.
        return countInTurn();
    }
    while (const auto* block = ahead->next()) {
        count.join(block->digest, skipSpaces);
        readCount += static_cast<std::int64_t>(block->digest.text);
        if (block->digest.ended)
            return finish();
        if (count.notUtf8())
            notUtf8.store(true, std::memory_order_relaxed);
        tick();
    }
    // The file's end as it stood; a file still being written is read on in turn.
    reader->continueAt(ahead->end());
    ahead.reset();
    return countInTurn();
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
