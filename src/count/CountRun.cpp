#include "count/CountRun.h"

#include "count/Kernel.h"
#include "count/TextSources.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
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
    std::uint64_t codePoints;
    std::uint64_t breaks;
    std::uint64_t space;
};

constexpr std::size_t kClipboardChunk = 64 * 1024;

// How many runs this thread has started, so a run can tell whether another one ran nested
// inside it while it handled messages.
thread_local std::uint64_t t_runsStarted = 0;

// Measures text chunk by chunk up to its first NUL; after each chunk, goOn() says whether to
// carry on. True when the text ended at a NUL.
template <typename GoOn>
bool measureChunks(std::u16string_view text, std::vector<Chunk>& chunks, GoOn goOn)
{
    const char16_t* data = text.data();
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = stretchEnd(text, begin, kClipboardChunk);
        Utf16Tally t = tallyUtf16(data + begin, end - begin);
        const bool nul = t.nul;
        if (nul) {
            end = begin + findNul16(data + begin, end - begin);
            t = tallyUtf16(data + begin, end - begin);
        }
        if (end > begin)
            chunks.push_back({end - begin - t.pairs, t.breaks, t.space});
        if (nul)
            return true;
        begin = end;
        if (!goOn())
            return false;
    }
    return false;
}

// The text up to its first NUL, in chunks that never split a surrogate pair, so each chunk's
// code points are known before the progress maximum must be set. One pass over the text; a
// long one hands the window its messages on the way, so a huge clipboard never freezes it.
// From io.sharedMeasureFrom units on, a helper thread measures the second half meanwhile: a
// long text lies in main memory, which one core alone reads at well under the speed it gives.
std::vector<Chunk> chunkClipboardText(std::u16string_view text, std::int64_t& length,
                                      Window& window, Ticker& ticker, const RunIo& io)
{
    std::vector<Chunk> chunks;
    const auto tick = [&] {
        if (ticker.due())
            window.processMessages();
        return true;
    };
    const std::size_t half = text.size() / 2;
    std::vector<Chunk> rest;
    std::exception_ptr restFailure;
    std::atomic<bool> restDone = false;
    std::jthread helper;
    // The halves meet between two code points.
    const std::size_t split = half > 0 ? stretchEnd(text, 0, half) : 0;
    if (half > 0 && text.size() >= io.sharedMeasureFrom) {
        try {
            helper = std::jthread(
                [&rest, &restFailure, &restDone, tail = text.substr(split)](std::stop_token stop) {
                    runOnSpareProcessor();
                    try {
                        measureChunks(tail, rest, [&stop] { return !stop.stop_requested(); });
                    } catch (...) {
                        restFailure = std::current_exception();
                    }
                    restDone.store(true, std::memory_order_release);
                });
        } catch (const std::system_error&) {
            // No thread to be had: this one measures all of it.
        }
    }
    if (helper.joinable()) {
        const bool ended = measureChunks(text.substr(0, split), chunks, tick);
        if (ended)
            helper.request_stop(); // a NUL in the first half ends the text: the rest is void
        // The helper only gets a processor nothing else wants, and may still be at its half.
        waitCalling([&restDone] { return restDone.load(std::memory_order_acquire); }, tick);
        helper.join();
        if (!ended) {
            if (restFailure)
                std::rethrow_exception(restFailure);
            chunks.insert(chunks.end(), rest.begin(), rest.end());
        }
    } else {
        measureChunks(text, chunks, tick);
    }
    length = 0;
    for (const Chunk& c : chunks)
        length += static_cast<std::int64_t>(c.codePoints);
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
// so a Russian text counts the same from a file as from the clipboard.
class FileCount
{
public:
    // Counts the text in a block: all of it, or what comes before an end mark, which ends the
    // text. Returns how many bytes that is.
    std::size_t add(std::span<const unsigned char> block, bool skipSpaces)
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

    std::int64_t result() const
    {
        if (!m_validator.complete() || m_continuation == 0)
            return m_bytes;
        const bool bom =
            m_headSize == 3 && m_head[0] == 0xEF && m_head[1] == 0xBB && m_head[2] == 0xBF;
        return m_characters - (bom ? 1 : 0);
    }

private:
    std::int64_t m_bytes = 0;
    std::int64_t m_characters = 0;
    std::uint64_t m_continuation = 0;
    bool m_lastNonAscii = false;
    Utf8Validator m_validator;
    unsigned char m_head[3] = {};
    std::size_t m_headSize = 0;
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
    // A long regular file is read ahead on a second thread while this one counts; should that
    // thread fall behind, the window still gets its messages while a block is awaited, once
    // counting has begun (as between any two stretches; a first block of no text ends it).
    std::optional<ReadAhead> ahead;
    if (!reader->isStream() && size >= io.readAheadFrom) {
        try {
            ahead.emplace(*reader, [&] {
                if (readCount > 0)
                    tick();
            });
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
