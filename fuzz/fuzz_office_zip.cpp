// A zip container holding (perhaps) an Office Open XML or OpenDocument package. Whatever the
// bytes, the reader returns or throws DocumentError or NotADocument, nothing else; it gives
// out valid UTF-8; and a container it does not know gives out no text before saying so.

#include "FuzzSupport.h"
#include "documents/DocumentTestSupport.h"
#include "documents/OfficeZip.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Keeps the first MiB of the text for the checks and counts the rest.
class CheckingSink : public documents::TextSink
{
public:
    void text(std::string_view utf8) override
    {
        if (m_kept.size() < (1u << 20))
            m_kept.append(utf8.substr(0, (1u << 20) - m_kept.size()));
        m_total += utf8.size();
    }
    void progress(std::int64_t done, std::int64_t total) override
    {
        FUZZ_CHECK(total < 0 || (done >= 0 && done <= total),
                   "progress " + std::to_string(done) + " of " + std::to_string(total));
    }
    const std::string& kept() const { return m_kept; }
    std::uint64_t total() const { return m_total; }

private:
    std::string m_kept;
    std::uint64_t m_total = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    documents::test::MemoryInput input(std::string(reinterpret_cast<const char*>(data), size));
    CheckingSink sink;
    try {
        documents::readOfficeZip(input, sink);
    } catch (const documents::DocumentError&) {
    } catch (const documents::NotADocument&) {
        FUZZ_CHECK(sink.total() == 0,
                   std::to_string(sink.total()) + " bytes of text before NotADocument");
    }
    FUZZ_CHECK(fuzz::isUtf8(sink.kept(), sink.total() > sink.kept().size()),
               "text is not UTF-8: " + fuzz::shown(sink.kept().substr(0, 200)));
    return 0;
}
