#pragma once

#include "documents/Document.h"
#include "documents/XmlText.h"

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

    // One entry's bytes, inflated and checked against its CRC as they are read.
    class Entry : public xml::ByteSource
    {
    public:
        ~Entry() override;
        // Throws DocumentError: kDamaged for a CRC mismatch, a corrupt or cut stream.
        std::size_t next(char* buffer, std::size_t size) override;

    private:
        friend class ZipContainer;
        Entry(ZipContainer& owner, zip_file* file, std::string name)
            : m_owner(owner), m_file(file), m_name(std::move(name))
        {
        }
        ZipContainer& m_owner;
        zip_file* m_file;
        std::string m_name;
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
};

} // namespace documents
