#pragma once

#include "documents/Document.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What CompoundFile asks of the library that reads the container (libgsf on Linux, libolecf on
// Windows, where libgsf cannot be built): the root storage's streams, read at offsets of the
// document's Input.
namespace documents::compound {

// The document's input as a container library reads it: counted, with the reader's progress
// told as it goes, and whatever the input or the progress throws kept while the library's C
// frames are between (an exception cannot cross them) and thrown again once it has returned.
class Source
{
public:
    Source(Input& input, std::function<void(std::int64_t)> onRead);
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    std::int64_t size() const { return m_size; }
    // Up to room bytes at offset into buffer, fewer only at the end of the input. Throws what
    // the input or the progress throw.
    std::size_t read(std::int64_t offset, unsigned char* buffer, std::size_t room);
    const std::int64_t& bytesRead() const { return m_bytesRead; }

    // Keeps the exception in flight for rethrow(); later reads give nothing.
    void keepError() { m_error = std::current_exception(); }
    bool failed() const { return m_error != nullptr; }
    // Throws the kept exception, if there is one.
    void rethrow();

private:
    Input& m_input;
    std::int64_t m_size;
    std::function<void(std::int64_t)> m_onRead;
    std::int64_t m_bytesRead = 0;
    std::int64_t m_nextReport;
    std::exception_ptr m_error;
};

// The libraries read their tables in blocks of 512 bytes, some 1500 blocks for a file of
// 90 MiB: they come from a window read ahead, one read of the input for many blocks.
class ReadAhead
{
public:
    static constexpr std::size_t kWindow = 64 * 1024;
    // size bytes at offset, valid until the next call; nullptr when the input ends first.
    // Throws what the source throws.
    const unsigned char* at(Source& source, std::int64_t offset, std::size_t size);

private:
    std::vector<unsigned char> m_buffer;
    std::int64_t m_start = 0;
    std::size_t m_size = 0;
};

// One stream of the container.
class Stream
{
public:
    virtual ~Stream() = default;
    virtual std::int64_t size() const = 0;
    // size bytes at offset, which lie inside the stream; false when its blocks cannot be read
    // or the source failed.
    virtual bool read(std::int64_t offset, unsigned char* buffer, std::size_t size) = 0;
};

// The container's root storage.
class Container
{
public:
    virtual ~Container() = default;
    // The names (UTF-8) of the root storage's entries, in the library's order.
    virtual const std::vector<std::string>& names() const = 0;
    // The stream of the entry at that index of names(), or nullptr when it is no stream or
    // cannot be opened.
    virtual std::unique_ptr<Stream> open(std::size_t index) = 0;
};

// Reads the container's tables from source, which the container keeps. Throws
// DocumentError(kDamaged) for a container the library cannot read, or, when the source failed,
// what it threw.
using Opener = std::unique_ptr<Container> (*)(const std::shared_ptr<Source>& source);

std::unique_ptr<Container> openWithGsf(const std::shared_ptr<Source>& source);
std::unique_ptr<Container> openWithOlecf(const std::shared_ptr<Source>& source);

// The library this build reads compound files with.
Opener defaultOpener();

[[noreturn]] void damaged(const std::string& detail);

} // namespace documents::compound
