#include "count/Handoff.h"
#include "count/Sources.h"
#include "count/TextCounters.h"
#include "text/Kernel.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

namespace count {

namespace {

// What a chunk of the clipboard's text holds, measured before the bar's range can be set.
struct ChunkTally
{
    std::uint64_t codePoints = 0;
    std::uint64_t breaks = 0;
    std::uint64_t space = 0;
    // The text ends in this chunk, at a NUL.
    bool nul = false;
};

constexpr std::size_t kChunkUnits = 64 * 1024;

// Where chunk k of a text begins: every kChunkUnits units, one unit later where that would split
// a surrogate pair, so a pair always lies within one chunk. Each edge is found on its own, so
// any thread can measure any chunk.
std::size_t chunkBegin(std::u16string_view text, std::size_t k)
{
    const std::size_t at = std::min(text.size(), k * kChunkUnits);
    return at > 0 && text::startsSurrogatePair(text, at - 1) ? at + 1 : at;
}

// Chunk k up to the text's first NUL.
ChunkTally measureChunk(std::u16string_view text, std::size_t k)
{
    const std::size_t begin = chunkBegin(text, k);
    std::size_t end = chunkBegin(text, k + 1);
    const char16_t* data = text.data() + begin;
    text::Utf16Tally t = text::tallyUtf16(data, end - begin);
    const bool nul = t.nul;
    if (nul) {
        end = begin + text::findNul16(data, end - begin);
        t = text::tallyUtf16(data, end - begin);
    }
    return {end - begin - t.pairs, t.breaks, t.space, nul};
}

// The text up to its first NUL, in chunks, so each chunk's code points are known before the
// bar's range must be set. One pass over the text; a long one hands the window its messages on
// the way, so a huge clipboard never freezes it. From io.sharedMeasureFrom units on, a helper
// thread measures the second half meanwhile: a long text lies in main memory, which one core
// alone reads at well under the speed it gives.
std::vector<ChunkTally> measure(std::u16string_view text, std::int64_t& length, Pacer& pacer,
                                const RunIo& io)
{
    const std::size_t chunks = (text.size() + kChunkUnits - 1) / kChunkUnits;
    std::unique_ptr<Handoff<ChunkTally>> helper;
    if (chunks > 1 && text.size() >= io.sharedMeasureFrom && processorsFor(io) > 1) {
        try {
            helper = std::make_unique<Handoff<ChunkTally>>(
                chunks / 2, chunks, chunks, io.helperPatience,
                [text](std::uint64_t k, Worker, ChunkTally& out) {
                    out = measureChunk(text, k);
                    return !out.nul;
                });
        } catch (const std::system_error&) {
            // No thread to be had: this one measures all of it.
        }
    }
    std::vector<ChunkTally> measured;
    length = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
        const ChunkTally c = helper ? helper->take(k) : measureChunk(text, k);
        if (c.codePoints > 0)
            measured.push_back(c);
        length += static_cast<std::int64_t>(c.codePoints);
        if (c.nul)
            break;
        pacer.stepWithoutBar();
    }
    return measured;
}

} // namespace

std::int64_t countClipboard(Window& window, Clipboard& clipboard, Pacer& pacer, const RunIo& io,
                            RunResult& result)
{
    result.clipboard = true;
    window.appendReportLine(lines::kClipboard);
    if (!clipboard.hasText()) {
        result.clipboardWithoutText = true;
        window.appendReportLine(lines::kNoText);
    }
    const ClipboardText text = clipboard.text();
    const std::uint64_t runsBefore = window.runs().started();
    std::int64_t length = 0;
    const std::vector<ChunkTally> chunks = measure(text.units, length, pacer, io);
    // The bar runs from the first character (0) to the last (length - 1); an empty text's
    // maximum, -1, is below the bar's minimum, and the bar's rejection fails the run here. A run
    // nested in the measuring has set its own maximum, which would have replaced this one had it
    // been set first; it stays in force.
    if (window.runs().started() == runsBefore || length == 0)
        pacer.setMaximum(length - 1);

    // Read after the measuring: a change made while it handled messages applies from the first
    // character on.
    pacer.startSource(false);
    std::int64_t characters = 0;
    std::int64_t examined = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const ChunkTally& c = chunks[i];
        characters += counted(c.codePoints, c.breaks, c.space, pacer.skipSpaces());
        examined += static_cast<std::int64_t>(c.codePoints);
        if (i + 1 < chunks.size())
            pacer.step(examined - 1);
        else
            pacer.finish(examined - 1);
    }
    return characters;
}

} // namespace count
