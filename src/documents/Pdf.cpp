#include "documents/Pdf.h"

#include "documents/Characters.h"

#include <cstdint>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <string>

namespace documents {

namespace {

void discardPopplerMessage(const std::string&, void*) {}

// Poppler reports every oddity of a damaged file on standard error unless told otherwise; the
// setting is the library's own global, so it is made once, before the first document opens.
void silencePoppler()
{
    static const bool silenced = [] {
        poppler::set_debug_error_function(discardPopplerMessage, nullptr);
        return true;
    }();
    (void)silenced;
}

// Poppler's UTF-16 page text goes out as UTF-8 through a bounded buffer, so one page with a
// great deal of text still reaches the sink in stretches, with progress between them.
class Utf8Stretches
{
public:
    Utf8Stretches(TextSink& sink, std::int64_t total) : m_sink(sink), m_total(total)
    {
        m_buffer.reserve(kCapacity + 4);
    }

    void setPagesDone(std::int64_t pages) { m_pagesDone = pages; }

    void put(char32_t c)
    {
        appendUtf8(m_buffer, c);
        if (m_buffer.size() >= kCapacity) {
            flush();
            m_sink.progress(m_pagesDone, m_total);
        }
    }

    // A lone surrogate, which no well-formed UTF-16 holds, becomes U+FFFD: one character still.
    void putUtf16(const poppler::ustring& text, std::size_t end)
    {
        for (std::size_t i = 0; i < end; ++i) {
            const char32_t unit = text[i];
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < end && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                put(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
                ++i;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                put(0xFFFD);
            } else {
                put(unit);
            }
        }
    }

    void flush()
    {
        if (!m_buffer.empty()) {
            m_sink.text(m_buffer);
            m_buffer.clear();
        }
    }

private:
    static constexpr std::size_t kCapacity = 16 * 1024;

    TextSink& m_sink;
    std::int64_t m_total;
    std::int64_t m_pagesDone = 0;
    std::string m_buffer;
};

} // namespace

void readPdf(Input& input, TextSink& sink)
{
    // Poppler reads a PDF from its cross-reference table at the end, and from memory only when
    // the whole file is loaded first, so it reads files alone.
    const std::string path = input.path();
    if (input.size() < 0 || path.empty())
        throw DocumentError(reasons::kNeedsFile, "a PDF is read from a file, not a stream");

    silencePoppler();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document)
        throw DocumentError(reasons::kUnreadable, "Poppler cannot open the PDF " + path);
    if (document->is_locked())
        throw DocumentError(reasons::kEncrypted, "the PDF needs a user password: " + path);

    const int pages = document->pages();
    sink.progress(0, pages);
    Utf8Stretches out(sink, pages);
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            out.put(U'\n');
        // Reading order, as pdftotext gives it by default: the physical layout would pad
        // columns with spaces the page does not hold, and spaces are counted.
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (page) {
            const poppler::ustring text =
                page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
            // Poppler ends each page with a form feed, its page break, which is no text.
            std::size_t end = text.size();
            if (end > 0 && text[end - 1] == u'\f')
                --end;
            out.putUtf16(text, end);
        }
        out.setPagesDone(index + 1);
        sink.progress(index + 1, pages);
    }
    out.flush();
}

} // namespace documents
