#include "count/Sources.h"
#include "count/TextCounters.h"
#include "text/Kernel.h"

#include <algorithm>
#include <cstring>

namespace count {

namespace {

// A document file as a reader sees it: read at offsets where the file allows it, and always in
// order from its first byte, the head the sniffer saw coming first.
class ReaderInput : public documents::Input
{
public:
    ReaderInput(TextFileReader& reader, std::span<const unsigned char> head)
        : m_reader(reader), m_pending(head), m_size(reader.readsAtOffsets() ? reader.size() : -1)
    {
    }

    std::int64_t size() const override { return m_size; }

    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        if (!m_reader.readsAtOffsets())
            throw std::logic_error("a stream read at an offset");
        std::size_t done = 0;
        while (done < size) {
            const auto got = m_reader.chunkAt(offset + static_cast<std::int64_t>(done),
                                              buffer + done, size - done);
            if (got.empty())
                break;
            done += got.size();
        }
        return done;
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        if (m_pending.empty() && !m_ended) {
            m_pending = m_reader.nextChunk();
            m_ended = m_pending.empty();
        }
        const std::size_t n = std::min(size, m_pending.size());
        if (n == 0)
            return 0; // the end: an empty chunk may hold no bytes at all to copy from
        std::memcpy(buffer, m_pending.data(), n);
        m_pending = m_pending.subspan(n);
        return n;
    }

    std::string path() const override { return m_reader.readsAtOffsets() ? m_reader.path() : ""; }

private:
    TextFileReader& m_reader;
    std::span<const unsigned char> m_pending;
    const std::int64_t m_size;
    bool m_ended = false;
};

// Counts a document's text by the rule every text follows, and keeps the window live while the
// reader works.
class CountingSink : public documents::TextSink
{
public:
    CountingSink(Pacer& pacer, std::int64_t fileSize) : m_pacer(pacer), m_fileSize(fileSize) {}

    void text(std::string_view utf8) override
    {
        const auto* data = reinterpret_cast<const unsigned char*>(utf8.data());
        std::size_t size = utf8.size();
        const bool skipSpaces = m_pacer.skipSpaces();
        // A character is a byte that is no UTF-8 continuation byte: the readers give out valid
        // UTF-8, and a stretch may end inside a character.
        while (size > 0) {
            const text::TextTally t = text::tallyText(data, size, text::Continuation::Always);
            const text::ByteTally& b = t.tally;
            m_characters += counted(t.length - b.continuation, b.breaks, b.space, skipSpaces);
            if (t.length == size)
                break;
            // U+001A is a character of a document like any other; only a text file ends there.
            ++m_characters;
            data += t.length + 1;
            size -= t.length + 1;
        }
        m_highLast = false;
    }

    // Counted as the same text in UTF-8 would be: units less the pairs among them, a lone
    // surrogate one character as U+FFFD, U+0000 one as it is there.
    void textUtf16(std::u16string_view units) override
    {
        if (units.empty())
            return;
        const text::Utf16Tally t = text::tallyUtf16(units.data(), units.size());
        // A pair cut between two stretches: its high half was counted as a character already.
        const bool joins = m_highLast && text::isLowSurrogate(units.front());
        m_characters += counted(units.size() - t.pairs - (joins ? 1 : 0), t.breaks, t.space,
                                m_pacer.skipSpaces());
        m_highLast = text::isHighSurrogate(units.back());
    }

    void progress(std::int64_t done, std::int64_t total) override
    {
        // The bar follows the file's bytes; a reader that counts pages moves it in proportion.
        m_position =
            total <= 0 || total == m_fileSize
                ? done
                : static_cast<std::int64_t>(static_cast<long double>(done) * m_fileSize / total);
        m_pacer.step(m_position);
    }

    std::int64_t characters() const { return m_characters; }
    std::int64_t position() const { return m_position; }

private:
    Pacer& m_pacer;
    const std::int64_t m_fileSize;
    std::int64_t m_characters = 0;
    std::int64_t m_position = 0;
    // The last UTF-16 stretch ended in a high surrogate, which the next one may complete.
    bool m_highLast = false;
};

} // namespace

DocumentCount countDocument(documents::Kind kind, TextFileReader& reader,
                            std::span<const unsigned char> head, std::int64_t fileSize,
                            Pacer& pacer, const RunIo& io)
{
    ReaderInput input(reader, head);
    CountingSink sink(pacer, fileSize);
    io.readDocument(kind, input, sink);
    return {sink.characters(), std::max(sink.position(), fileSize)};
}

} // namespace count
