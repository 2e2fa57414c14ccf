#pragma once

#include "count/TextSources.h"
#include "documents/Document.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>

namespace count {

// A document file as a reader sees it: read at offsets where the file allows it, and always in
// order from its first byte, the head the sniffer saw coming first.
class ReaderInput : public documents::Input
{
public:
    ReaderInput(TextFileReader& reader, std::span<const unsigned char> head)
        : m_reader(reader), m_pending(head), m_size(reader.readsAtOffsets() ? reader.size() : -1)
    {
    }

    std::int64_t size() const override { return m_size; }

    std::size_t readAt(std::int64_t offset, unsigned char* buffer, std::size_t size) override
    {
        if (!m_reader.readsAtOffsets())
            throw std::logic_error("a stream read at an offset");
        std::size_t done = 0;
        while (done < size) {
            const auto got = m_reader.chunkAt(offset + static_cast<std::int64_t>(done),
                                              buffer + done, size - done);
            if (got.empty())
                break;
            done += got.size();
        }
        return done;
    }

    std::size_t read(unsigned char* buffer, std::size_t size) override
    {
        if (m_pending.empty() && !m_ended) {
            m_pending = m_reader.nextChunk();
            m_ended = m_pending.empty();
        }
        const std::size_t n = std::min(size, m_pending.size());
        if (n == 0)
            return 0; // the end: an empty chunk may hold no bytes at all to copy from
        std::memcpy(buffer, m_pending.data(), n);
        m_pending = m_pending.subspan(n);
        return n;
    }

    std::string path() const override { return m_reader.readsAtOffsets() ? m_reader.path() : ""; }

private:
    TextFileReader& m_reader;
    std::span<const unsigned char> m_pending;
    const std::int64_t m_size;
    bool m_ended = false;
};

} // namespace count
