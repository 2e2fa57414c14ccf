#pragma once

#include "text/Contract.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace documents {

// An entry of an archive as its directory lists it.
struct ArchiveEntry
{
    // As the archive spells it, '/' between its folders; a folder's own entry ends in '/'.
    std::string name;
    // Its inflated bytes, as the directory says (the bytes themselves are what counts).
    std::int64_t size = 0;
};

// An entry's bytes, inflated and checked as they are read.
class ArchiveStream
{
public:
    virtual ~ArchiveStream() = default;
    // Up to size bytes into buffer; 0 at the entry's end. Throws DocumentError (kDamaged for a
    // bad CRC or a cut stream).
    virtual std::size_t read(unsigned char* buffer, std::size_t size) = 0;
};

// A zip archive of files, read at offsets of its input, never whole. The input outlives it.
class Archive
{
public:
    virtual ~Archive() = default;
    virtual std::size_t entries() const = 0;
    virtual ArchiveEntry entry(std::size_t index) const = 0;
    // Throws DocumentError: kEncrypted for an entry with a password, kUnreadable for a
    // compression the reader does not know, kDamaged otherwise. One entry open at a time.
    virtual std::unique_ptr<ArchiveStream> open(std::size_t index) = 0;
};

// The zip in input as an archive of files, or nothing for a zip that is an office document
// (told by its parts, as the office reader tells it). Throws DocumentError as the office
// reader does for a zip that cannot be opened.
using OpenArchive = std::unique_ptr<Archive> (*)(text::Input& input);

} // namespace documents
