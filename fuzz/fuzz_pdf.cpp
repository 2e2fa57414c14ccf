// A PDF reader given any bytes returns or throws DocumentError, nothing else, and what it gives
// out is well-formed UTF-8, in stretches of at most 64 KiB between progress calls, with progress
// in pages that only moves forward. Poppler opens files by name, so the bytes go into an
// anonymous memory file it opens through /proc, and nothing touches the disk. Poppler itself is
// not instrumented: the fuzzer's coverage is of the reader alone, and AddressSanitizer sees
// Poppler's heap through its allocator, not its reads and writes.

#include "FuzzSupport.h"
#include "documents/Document.h"
#include "documents/DocumentTestSupport.h"
#include "documents/Pdf.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The input in a file of the memory, which Poppler opens by its /proc name.
int memoryFile(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("fuzz_pdf", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, std::string("memfd_create failed"));
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        FUZZ_CHECK(n > 0, std::string("writing the memory file failed"));
        written += static_cast<std::size_t>(n);
    }
    return fd;
}

// Checks UTF-8 as it streams by, a stretch ending inside a character included: no stray
// continuation byte, no overlong form, no surrogate, nothing beyond U+10FFFF.
class CheckingSink : public documents::TextSink
{
public:
    void text(std::string_view utf8) override
    {
        FUZZ_CHECK(m_progressCalls > 0, std::string("text before the first progress call"));
        m_sinceProgress += utf8.size();
        FUZZ_CHECK(m_sinceProgress <= 64 * 1024,
                   std::to_string(m_sinceProgress) + " bytes given out without progress");
        for (const char c : utf8)
            take(static_cast<unsigned char>(c));
    }

    void progress(std::int64_t done, std::int64_t total) override
    {
        FUZZ_CHECK(0 <= done && done <= total,
                   "progress " + std::to_string(done) + " of " + std::to_string(total));
        FUZZ_CHECK(m_progressCalls == 0 || (total == m_total && done >= m_done),
                   "progress went from " + std::to_string(m_done) + " of " +
                       std::to_string(m_total) + " to " + std::to_string(done) + " of " +
                       std::to_string(total));
        m_done = done;
        m_total = total;
        m_sinceProgress = 0;
        ++m_progressCalls;
    }

    void finish() const
    {
        FUZZ_CHECK(m_pending == 0, std::string("the text ends inside a character"));
    }

private:
    void take(unsigned char byte)
    {
        if (m_pending > 0) {
            FUZZ_CHECK((byte & 0xC0) == 0x80 && byte >= m_low && byte <= m_high,
                       "byte " + std::to_string(byte) + " inside a character");
            m_low = 0x80;
            m_high = 0xBF;
            --m_pending;
            return;
        }
        m_low = 0x80;
        m_high = 0xBF;
        if (byte < 0x80)
            return;
        FUZZ_CHECK(byte >= 0xC2 && byte <= 0xF4,
                   "byte " + std::to_string(byte) + " starts nothing");
        if (byte < 0xE0) {
            m_pending = 1;
        } else if (byte < 0xF0) {
            m_pending = 2;
            if (byte == 0xE0)
                m_low = 0xA0; // overlong below
            if (byte == 0xED)
                m_high = 0x9F; // surrogates
        } else {
            m_pending = 3;
            if (byte == 0xF0)
                m_low = 0x90;
            if (byte == 0xF4)
                m_high = 0x8F;
        }
    }

    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
    std::int64_t m_done = 0;
    std::int64_t m_total = 0;
    std::size_t m_sinceProgress = 0;
    int m_progressCalls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    documents::test::DescriptorInput input(memoryFile(data, size));
    CheckingSink sink;
    try {
        documents::readPdf(input, sink);
        sink.finish();
    } catch (const documents::DocumentError&) {
    } catch (const documents::NotADocument&) {
    }
    return 0;
}
