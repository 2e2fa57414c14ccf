#include "count/ReaderInput.h"
#include "count/Sources.h"
#include "count/TextCounters.h"
#include "text/Kernel.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace count {

namespace {

// Counts a document's text by the rule every text follows, and keeps the window live while the
// reader works.
class CountingSink : public documents::TextSink
{
public:
    CountingSink(Pacer& pacer, std::int64_t fileSize, std::optional<std::int64_t> barAt = {})
        : m_pacer(pacer), m_fileSize(fileSize), m_barAt(barAt)
    {
    }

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
        if (m_barAt) {
            m_pacer.step(*m_barAt);
            return;
        }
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
    const std::optional<std::int64_t> m_barAt;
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

DocumentCount countDocumentIn(documents::Kind kind, documents::Input& input, std::int64_t size,
                              Pacer& pacer, const RunIo& io, std::optional<std::int64_t> barAt)
{
    CountingSink sink(pacer, size, barAt);
    io.readDocument(kind, input, sink);
    return {sink.characters(), barAt ? *barAt : std::max(sink.position(), size)};
}

} // namespace count
