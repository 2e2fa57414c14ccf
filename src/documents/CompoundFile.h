#pragma once

#include "documents/Document.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

// Numbers in a compound file, and in the streams of the formats it holds, are little-endian.
inline std::uint16_t readLe16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t readLe32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

class CompoundFile;

namespace compound {
class Container;
class Source;
class Stream;
using Opener = std::unique_ptr<Container> (*)(const std::shared_ptr<Source>& source);
} // namespace compound

// Whether a compound file's entry name (UTF-8) is the name the reader looks for: names compare
// by their simple uppercase forms. Exact for a name of ASCII letters, digits and spaces, which
// every name a reader looks for is.
bool sameEntryName(std::string_view entry, std::string_view name);

// One stream of a compound file, read at offsets in pieces of the caller's size. Lives no
// longer than the file it came from.
class CompoundStream
{
public:
    CompoundStream(CompoundStream&& other) noexcept;
    CompoundStream& operator=(CompoundStream&&) = delete;
    ~CompoundStream();

    std::int64_t size() const { return m_size; }
    // size bytes at offset into buffer. Throws DocumentError(kDamaged) when the stream is
    // shorter or its blocks cannot be read, and whatever the input throws.
    void read(std::int64_t offset, unsigned char* buffer, std::size_t size);

private:
    friend class CompoundFile;

    CompoundStream(CompoundFile& file, std::unique_ptr<compound::Stream> stream);

    CompoundFile* m_file;
    std::unique_ptr<compound::Stream> m_stream;
    std::int64_t m_size;
};

// An OLE2 compound file read at offsets of the input, through the container library of the
// build (libgsf, or libolecf where libgsf is not to be had): only its allocation tables and
// directory are held, never a stream whole (except libgsf's own small streams of less than
// 4 KiB).
class CompoundFile
{
public:
    // Opens the container; onRead hears the bytes read so far at least every 64 KiB, also while
    // the library loads its tables, and may throw to stop. Throws DocumentError: kNeedsFile for
    // a stream input, kDamaged for a container that cannot be read; and what input or onRead
    // throw.
    CompoundFile(Input& input, std::function<void(std::int64_t)> onRead);
    // The same, through the container library that opener stands for.
    CompoundFile(Input& input, std::function<void(std::int64_t)> onRead, compound::Opener opener);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // Whether the root storage holds an entry of that name, in any case: a compound file's names
    // compare by their uppercase forms.
    bool has(const std::string& name) const;
    // The names (UTF-8) of the root storage's entries.
    const std::vector<std::string>& names() const;
    // The stream of that name, in any case, in the root storage; throws DocumentError(kDamaged)
    // when it is missing or cannot be opened.
    CompoundStream open(const std::string& name);
    // Bytes of the input read so far, for the progress of a reader; the count goes on as the
    // file is read.
    const std::int64_t& bytesRead() const { return *m_bytesRead; }

private:
    friend class CompoundStream;
    // The index of the root storage's entry of that name, or -1.
    int find(const std::string& name) const;

    std::shared_ptr<compound::Source> m_source;
    const std::int64_t* m_bytesRead; // the count in m_source, asked for once a record
    std::unique_ptr<compound::Container> m_container;
};

} // namespace documents
