// The RTF reader on any bytes: it returns or throws DocumentError or NotADocument, nothing else;
// the text it gives is valid UTF-8; its progress never goes back nor beyond the file; and a
// stream handed out in reads of 1 to 7 bytes gives the same text as the file read in blocks.

#include "FuzzSupport.h"
#include "documents/Document.h"
#include "documents/DocumentTestSupport.h"
#include "documents/Rtf.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

// The first fault in a UTF-8 text, or npos when there is none.
std::size_t firstInvalidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > text.size())
            return i;
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80)
                return i;
            c = (c << 6) | (byte & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return i;
        i += length;
    }
    return std::string_view::npos;
}

class CheckedSink : public documents::TextSink
{
public:
    explicit CheckedSink(std::int64_t size) : m_size(size) {}

    void text(std::string_view utf8) override { m_text.append(utf8); }
    void progress(std::int64_t done, std::int64_t total) override
    {
        FUZZ_CHECK(done >= m_done, "progress went back");
        FUZZ_CHECK(done <= m_size, "progress beyond the file");
        FUZZ_CHECK(total == 0 || total == m_size, "a total other than the file's size");
        m_done = done;
    }
    const std::string& collected() const { return m_text; }

private:
    std::int64_t m_size;
    std::int64_t m_done = 0;
    std::string m_text;
};

class TrickleInput : public documents::test::MemoryInput
{
public:
    TrickleInput(std::string bytes, unsigned seed)
        : MemoryInput(std::move(bytes), true), m_step(seed)
    {
    }
    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        m_step = m_step * 5 + 3;
        return MemoryInput::read(buffer, std::min<std::size_t>(size, m_step % 7 + 1));
    }

private:
    unsigned m_step;
};

// The text read, or nothing and false when the reader refused the document.
bool readAll(documents::Input& input, std::int64_t size, std::string& text)
{
    CheckedSink sink(size);
    try {
        documents::readRtf(input, sink);
    } catch (const documents::DocumentError&) {
        return false;
    } catch (const documents::NotADocument&) {
        FUZZ_CHECK(sink.collected().empty(), "text given out before NotADocument");
        return false;
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("an unexpected exception: ") + e.what());
    }
    text = sink.collected();
    const std::size_t fault = firstInvalidUtf8(text);
    FUZZ_CHECK(fault == std::string_view::npos,
               "invalid UTF-8 at " + std::to_string(fault) + " of " + fuzz::shown(text));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto length = static_cast<std::int64_t>(size);

    documents::test::MemoryInput file(bytes);
    std::string fromFile;
    const bool read = readAll(file, length, fromFile);

    TrickleInput stream(bytes, static_cast<unsigned>(size));
    std::string fromStream;
    FUZZ_CHECK(readAll(stream, length, fromStream) == read, "a stream refused as a file was not");
    FUZZ_CHECK(fromStream == fromFile, "the stream gave " + fuzz::shown(fromStream) +
                                           ", the file " + fuzz::shown(fromFile));
    return 0;
}
