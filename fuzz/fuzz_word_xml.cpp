// A Word 2003 XML document, whatever its bytes. The reader returns or throws DocumentError or
// NotADocument, nothing else, and the latter before any text; the text it gives is valid UTF-8;
// its progress never goes back nor beyond the file; and a stream handed out in reads of 1 to 7
// bytes gives the same text as the file read in blocks, or fails as the file does.

#include "FuzzSupport.h"
#include "documents/Document.h"
#include "documents/DocumentTestSupport.h"
#include "documents/OfficeZip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace {

class CheckedSink : public documents::TextSink
{
public:
    explicit CheckedSink(std::int64_t size) : m_size(size) {}

    void text(std::string_view utf8) override { m_text.append(utf8); }
    void progress(std::int64_t done, std::int64_t total) override
    {
        FUZZ_CHECK(done >= m_done, "progress went back");
        FUZZ_CHECK(done <= m_size, "progress beyond the file");
        FUZZ_CHECK(total < 0 || total == m_size, "a total other than the file's size");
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

// The text read, or "refused: " and how.
std::string readAll(documents::Input& input, std::int64_t size)
{
    CheckedSink sink(size);
    try {
        documents::readWordXml(input, sink);
    } catch (const documents::DocumentError&) {
        return "refused: damaged";
    } catch (const documents::NotADocument&) {
        FUZZ_CHECK(sink.collected().empty(), "text given out before NotADocument");
        return "refused: not a document";
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("an unexpected exception: ") + e.what());
    }
    FUZZ_CHECK(fuzz::isUtf8(sink.collected(), false),
               "text is not UTF-8: " + fuzz::shown(sink.collected().substr(0, 300)));
    return sink.collected();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto length = static_cast<std::int64_t>(size);

    documents::test::MemoryInput file(bytes);
    const std::string fromFile = readAll(file, length);
    TrickleInput stream(bytes, static_cast<unsigned>(size));
    const std::string fromStream = readAll(stream, length);
    FUZZ_CHECK(fromStream == fromFile, "the stream gave " + fuzz::shown(fromStream.substr(0, 300)) +
                                           ", the file " + fuzz::shown(fromFile.substr(0, 300)));
    return 0;
}
