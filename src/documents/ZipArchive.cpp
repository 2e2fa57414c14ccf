/*
 * Offers a zip container through the general archive interface, as a list of entries and as byte
 * streams. Opening first builds the container, which throws on a zip it refuses, then declines
 * office documents with a null result. The archive owns the container and its streams point back
 * into it, so a stream must be gone before its archive.
 */
#include "documents/ZipArchive.h"

#include "documents/ZipContainer.h"

namespace documents {

namespace {

class ZipStream : public ArchiveStream
{
public:
    explicit ZipStream(std::unique_ptr<ZipContainer::Entry> entry) : m_entry(std::move(entry)) {}

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        return m_entry->next(reinterpret_cast<char*>(buffer), size);
    }

private:
    std::unique_ptr<ZipContainer::Entry> m_entry;
};

class ZipArchive : public Archive
{
public:
    explicit ZipArchive(std::unique_ptr<ZipContainer> zip) : m_zip(std::move(zip)) {}

    std::size_t entries() const override { return static_cast<std::size_t>(m_zip->entries()); }

    ArchiveEntry entry(std::size_t index) const override
    {
        // The size is -1 where the directory gives none.
        return {m_zip->nameOf(index), m_zip->sizeOf(index)};
    }

    std::unique_ptr<ArchiveStream> open(std::size_t index) override
    {
        return std::make_unique<ZipStream>(m_zip->open(index));
    }

private:
    std::unique_ptr<ZipContainer> m_zip;
};

} // namespace

std::unique_ptr<Archive> openZipArchive(Input& input)
{
    auto zip = std::make_unique<ZipContainer>(input);
    // The parts the office reader tells its documents by.
    if (zip->find("[Content_Types].xml") || zip->find("mimetype"))
        return nullptr;
    return std::make_unique<ZipArchive>(std::move(zip));
}

} // namespace documents
