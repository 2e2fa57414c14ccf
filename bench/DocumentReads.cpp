/*
 * Times the plain work behind reading a document: inflating the entries of a zip with zlib, and
 * extracting the text of a PDF with Poppler. zipEntries() walks the file once and returns the
 * table of offsets and sizes that inflateEntries() follows, so both need the same unchanged file.
 * Each timed function compares the amount it produced with what the caller expects and throws on a
 * mismatch instead of returning a time.
 */
#include "DocumentReads.h"

#include "Timing.h"
#include "count/TextSources.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <stdexcept>
#include <unistd.h>
#include <zlib.h>

namespace bench {

namespace {

// Owns a read-only descriptor for as long as it lives. Copying is deleted because two owners would
// close the same descriptor.
class File
{
public:
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            throw std::runtime_error("cannot open " + path);
    }
    ~File() { ::close(m_fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) const
    {
        // May give fewer bytes than asked, and 0 at the end of the file, so callers look at the
        // count. The offset is passed on each call and no file position is kept.
        const ssize_t n = ::pread(m_fd, buffer, size, offset);
        if (n < 0)
            throw std::runtime_error("cannot read");
        return static_cast<std::size_t>(n);
    }

private:
    int m_fd;
};

// Reads a little-endian number of up to 4 bytes, highest byte first: 50 4B 03 04 gives 0x04034b50.
std::uint32_t le(const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

std::vector<ZipEntryAt> zipEntries(const std::string& path)
{
    const File file(path);
    std::vector<ZipEntryAt> entries;
    std::int64_t at = 0;
    unsigned char header[30];
    // Stops at the first place that lacks a full header with the local signature, which after the
    // last entry is normally the central directory.
    while (file.readAt(at, header, sizeof header) == sizeof header && le(header, 4) == 0x04034b50) {
        const std::uint32_t stored = le(header + 18, 4);
        const std::uint32_t size = le(header + 22, 4);
        // Flag bit 3 puts the sizes after the data, and all ones in a size field points to Zip64.
        // Either way the header does not say where the next entry starts.
        if ((le(header + 6, 2) & 0x0008) != 0 || stored == 0xFFFFFFFFu || size == 0xFFFFFFFFu)
            throw std::runtime_error("an entry without its sizes in " + path);
        // The name and the extra field lie between header and data: at offset 0, a 19-byte name
        // and no extra field put the data at 49, and 100 stored bytes put the next header at 149.
        const std::int64_t data = at + 30 + le(header + 26, 2) + le(header + 28, 2);
        entries.push_back({data, stored, size, static_cast<std::uint16_t>(le(header + 8, 2))});
        at = data + stored;
    }
    if (entries.empty())
        throw std::runtime_error("no zip entries in " + path);
    return entries;
}

double inflateEntries(const std::string& path, const std::vector<ZipEntryAt>& entries)
{
    // The same block size a run reads a file in; the output buffer of the same size stays in
    // the first-level caches' reach, as a streaming reader's does.
    constexpr std::size_t kBlock = count::TextFileReader::kChunkSize;
    // Both buffers are static and so shared by all calls; two threads must not be in this function
    // at once.
    alignas(4096) static unsigned char in[kBlock];
    alignas(4096) static unsigned char out[kBlock];
    const Clock::time_point start = Clock::now();
    const File file(path);
    for (const ZipEntryAt& entry : entries) {
        std::int64_t inflated = 0;
        if (entry.method == 0) {
            for (std::int64_t done = 0; done < entry.stored;) {
                const std::size_t n = file.readAt(
                    entry.offset + done, in, std::min<std::size_t>(kBlock, entry.stored - done));
                // The file ended inside the entry. The loop stops short and the size check below
                // throws.
                if (n == 0)
                    break;
                done += static_cast<std::int64_t>(n);
                inflated += static_cast<std::int64_t>(n);
            }
        } else {
            z_stream z{};
            // Negative window bits select raw deflate without the zlib header and checksum, the
            // form zip entries have.
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                throw std::runtime_error("inflateInit2");
            std::int64_t done = 0;
            int status = Z_OK;
            while (status != Z_STREAM_END) {
                // Reads more only when zlib has used up its input; after a call that merely filled
                // the output, the rest of the input is still waiting.
                if (z.avail_in == 0) {
                    const std::size_t n =
                        file.readAt(entry.offset + done, in,
                                    static_cast<std::size_t>(
                                        std::min<std::int64_t>(kBlock, entry.stored - done)));
                    if (n == 0)
                        break;
                    done += static_cast<std::int64_t>(n);
                    z.next_in = in;
                    z.avail_in = static_cast<uInt>(n);
                }
                // Each call writes from the start of the same buffer. The text is overwritten and
                // only its length is added up.
                z.next_out = out;
                z.avail_out = kBlock;
                status = inflate(&z, Z_NO_FLUSH);
                // Leaves by break rather than by throwing, so that inflateEnd still frees zlib's
                // state.
                if (status != Z_OK && status != Z_STREAM_END)
                    break;
                inflated += static_cast<std::int64_t>(kBlock - z.avail_out);
            }
            inflateEnd(&z);
        }
        if (inflated != entry.size)
            throw std::runtime_error("an entry of " + path + " inflated to " +
                                     std::to_string(inflated) + " bytes, not " +
                                     std::to_string(entry.size));
    }
    return seconds(Clock::now() - start);
}

double popplerText(const std::string& path, std::int64_t minimumUnits)
{
    const Clock::time_point start = Clock::now();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document)
        throw std::runtime_error("Poppler cannot open " + path);
    std::int64_t units = 0;
    for (int index = 0; index < document->pages(); ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        // A page that cannot be created adds nothing; the minimum below decides whether the total
        // is still enough.
        if (page)
            units += static_cast<std::int64_t>(
                page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).size());
    }
    const double elapsed = seconds(Clock::now() - start);
    // Only a lower bound, since the extracted text can also hold line breaks that are not among
    // the expected characters.
    if (units < minimumUnits)
        throw std::runtime_error("Poppler extracted " + std::to_string(units) +
                                 " UTF-16 units from " + path + ", fewer than its " +
                                 std::to_string(minimumUnits) + " characters");
    return elapsed;
}

} // namespace bench
