#pragma once

#include "documents/Document.h"
#include "documents/XmlText.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;
struct zip_file;

namespace documents {

// A zip container read through libzip at offsets of the input, never whole: the central
// directory when opened, then each entry inflated as it is read.
class ZipContainer
{
public:
    // Throws DocumentError: kNeedsFile for a stream, kDamaged for what libzip cannot open.
    explicit ZipContainer(Input& input);
    ~ZipContainer();
    ZipContainer(const ZipContainer&) = delete;
    ZipContainer& operator=(const ZipContainer&) = delete;

    // The index of the entry of that name (exact, else ignoring case as part names do).
    std::optional<std::uint64_t> find(std::string_view name) const;

    std::uint64_t entries() const;
    // The name of the entry at that index, as the zip spells it.
    std::string nameOf(std::uint64_t index) const;
    // Its inflated size as the directory gives it, or -1 where it gives none.
    std::int64_t sizeOf(std::uint64_t index) const;

    // One entry's bytes, inflated and checked against its CRC as they are read. A large entry
    // is inflated a few blocks ahead on a thread of its own while its reader works on the
    // blocks before; the container is not to be used otherwise until the entry is destroyed.
    class Entry : public xml::ByteSource
    {
    public:
        ~Entry() override;
        // Throws DocumentError: kDamaged for a CRC mismatch, a corrupt or cut stream; passes
        // on what the input throws.
        std::size_t next(char* buffer, std::size_t size) override;

    private:
        friend class ZipContainer;
        struct Ahead;
        Entry(ZipContainer& owner, zip_file* file, std::string name, bool ahead);
        std::size_t inflate(char* buffer, std::size_t size);

        ZipContainer& m_owner;
        zip_file* m_file;
        std::string m_name;
        std::unique_ptr<Ahead> m_ahead;
    };
    // Throws DocumentError: kEncrypted for an entry with a password, kUnreadable for a
    // compression libzip does not know, kDamaged otherwise.
    std::unique_ptr<Entry> open(std::uint64_t index);

    // Bytes of the input read so far, for progress.
    const std::int64_t& consumed() const;
    std::int64_t size() const;

    struct Source; // the input as libzip sees it

private:
    [[noreturn]] void fail(int code, const std::string& what);

    std::unique_ptr<Source> m_source;
    zip* m_archive = nullptr;
    // The input consumed as far as the reader has got, which the progress shows: an entry
    // inflated ahead reads further on its own thread.
    std::int64_t m_shown = 0;
};

} // namespace documents
