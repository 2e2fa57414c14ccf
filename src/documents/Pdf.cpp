#include "documents/Pdf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <string>
#include <vector>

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

// Poppler's page text is UTF-16 already and goes on in bounded stretches, so one page with a
// great deal of text still reaches the sink with progress between them. Its units are 16-bit
// numbers in this machine's byte order, as char16_t's are, but of another type. Poppler ends
// its lines as the system does, CR LF on Windows: they go on as LF, the same text everywhere.
void givePage(TextSink& sink, const poppler::ustring& text, std::size_t end, std::int64_t pagesDone,
              std::int64_t pages)
{
    static_assert(sizeof(poppler::ustring::value_type) == sizeof(char16_t));
    std::array<char16_t, 8 * 1024> stretch;
    for (std::size_t at = 0; at < end;) {
        if (at > 0)
            sink.progress(pagesDone, pages);
        std::size_t n = 0;
        for (; at < end && n < stretch.size(); ++at) {
            const auto unit = static_cast<char16_t>(text[at]);
            if (unit != u'\r' || at + 1 == end || text[at + 1] != u'\n')
                stretch[n++] = unit;
        }
        sink.textUtf16(std::u16string_view(stretch.data(), n));
    }
}

// All of an input's bytes, with progress as they come. Poppler takes a length of int.
std::vector<char> loadWhole(Input& input, TextSink& sink, std::int64_t size)
{
    if (size > std::numeric_limits<int>::max())
        throw DocumentError(reasons::kUnreadable, "a PDF too large to load from memory");
    std::vector<char> bytes(static_cast<std::size_t>(size));
    constexpr std::size_t kStep = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = input.readAt(static_cast<std::int64_t>(at),
                                           reinterpret_cast<unsigned char*>(bytes.data() + at),
                                           std::min(kStep, bytes.size() - at));
        if (n == 0)
            throw DocumentError(reasons::kDamaged, "the PDF ends before its size");
        at += n;
        sink.progress(static_cast<std::int64_t>(at), size);
    }
    return bytes;
}

} // namespace

void readPdf(Input& input, TextSink& sink)
{
    // Poppler reads a PDF from its cross-reference table at the end: a stream cannot give it
    // that, and bytes with no file to open by name (an archive's entry) are loaded whole.
    const std::int64_t size = input.size();
    if (size < 0)
        throw DocumentError(reasons::kNeedsFile, "a PDF is read from a file, not a stream");
    const std::string path = input.path();
    std::vector<char> bytes; // outlives the document, which reads from it
    if (path.empty())
        bytes = loadWhole(input, sink, size);

    silencePoppler();
    const std::unique_ptr<poppler::document> document(
        path.empty()
            ? poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()))
            : poppler::document::load_from_file(path));
    if (!document) {
        // A header further in may be a text's own words (a line of notes on the format): such
        // a file is a PDF only if Poppler opens it.
        std::array<unsigned char, 5> head{};
        if (input.readAt(0, head.data(), head.size()) < head.size() ||
            std::memcmp(head.data(), "%PDF-", head.size()) != 0)
            throw NotADocument("Poppler opens no PDF from a header past the first byte");
        throw DocumentError(reasons::kUnreadable, "Poppler cannot open the PDF " + path);
    }
    if (document->is_locked())
        throw DocumentError(reasons::kEncrypted, "the PDF needs a user password: " + path);

    const int pages = document->pages();
    sink.progress(0, pages);
    for (int index = 0; index < pages; ++index) {
        if (index > 0)
            sink.textUtf16(u"\n");
        // Reading order, as pdftotext gives it by default: the physical layout would pad
        // columns with spaces the page does not hold, and spaces are counted.
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (page) {
            poppler::ustring text =
                page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout);
            // Poppler ends each page with a form feed, its page break, which is no text.
            std::size_t end = text.size();
            if (end > 0 && text[end - 1] == u'\f')
                --end;
            // The text may not end in a high surrogate; a lone one is one character anyway.
            if (index + 1 == pages && end > 0 && (text[end - 1] & 0xFC00) == 0xD800)
                text[end - 1] = 0xFFFD;
            givePage(sink, text, end, index, pages);
        }
        sink.progress(index + 1, pages);
    }
}

} // namespace documents
