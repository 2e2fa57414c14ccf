// A zip archive of files, each entry read to its end and, where it is a document, read by its
// reader from memory as a run reads it. Whatever the bytes, opening the archive, opening an
// entry and reading it return or throw DocumentError (NotADocument from a reader), nothing else.

#include "FuzzSupport.h"
#include "documents/Document.h"
#include "documents/DocumentTestSupport.h"
#include "documents/ZipArchive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

class NullSink : public documents::TextSink
{
public:
    void text(std::string_view) override {}
    void progress(std::int64_t, std::int64_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    documents::test::MemoryInput input(std::string(reinterpret_cast<const char*>(data), size));
    std::unique_ptr<documents::Archive> archive;
    try {
        archive = documents::openZipArchive(input);
    } catch (const documents::DocumentError&) {
        return 0;
    }
    if (!archive)
        return 0;
    for (std::size_t i = 0; i < archive->entries(); ++i) {
        // Each entry's directory record looked at, as a run lists them.
        (void)archive->entry(i);
        std::string bytes;
        try {
            const std::unique_ptr<documents::ArchiveStream> stream = archive->open(i);
            unsigned char buffer[4096];
            // A fuzzed entry may inflate far; a run stops a document at its memory limit.
            while (bytes.size() < (std::size_t{8} << 20)) {
                const std::size_t n = stream->read(buffer, sizeof buffer);
                if (n == 0)
                    break;
                bytes.append(reinterpret_cast<const char*>(buffer), n);
            }
        } catch (const documents::DocumentError&) {
            continue;
        }
        const std::span<const unsigned char> head(
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        const documents::Kind kind =
            documents::sniff(head.first(std::min(head.size(), documents::kSniffSize)));
        if (kind == documents::Kind::Text)
            continue;
        documents::test::MemoryInput document(bytes);
        NullSink sink;
        try {
            documents::readDocument(kind, document, sink);
        } catch (const documents::DocumentError&) {
        } catch (const documents::NotADocument&) {
        }
    }
    return 0;
}
