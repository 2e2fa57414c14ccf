/*
 * Builds a zip archive in memory and returns it as a string. ZipBuilder gathers entries as plain
 * values, and nothing is laid out until bytes() writes the local headers with their data, then the
 * central directory, then the end records. The sizes, CRC and method go into the headers without
 * being checked against the data, so a test can alter an entry after adding it and get an archive
 * that contradicts itself.
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace documents::test {

// Raw deflate of data, as a zip entry holds it.
inline std::string deflated(std::string_view data, int flush = Z_FINISH)
{
    z_stream z{};
    // Negative window bits ask zlib for a bare deflate stream without its own header and checksum,
    // as the zip format keeps the CRC in its headers.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the whole result, so a single deflate call is enough. The unused
    // tail is cut off afterwards.
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A zip written byte by byte, so that a test can put the fault it needs into it: a wrong CRC,
// an entry cut short, an entry far larger than its compressed bytes.
class ZipBuilder
{
public:
    // The fields are filled by position in add, so their order matters there.
    struct Entry
    {
        std::string name;
        std::string stored; // the bytes as they lie in the zip
        std::uint64_t size; // inflated
        std::uint32_t crc;
        std::uint16_t method; // 0 stored, 8 deflated
        std::uint16_t flags = 0;
    };

    ZipBuilder& add(std::string name, std::string_view data, bool deflate = true)
    {
        // The CRC covers the data before compression, whichever method is used.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        m_entries.push_back({std::move(name), deflate ? deflated(data) : std::string(data),
                             data.size(), crc, static_cast<std::uint16_t>(deflate ? 8 : 0)});
        return *this;
    }

    // Takes the entry as it is, so its size, CRC and stored bytes need not agree.
    ZipBuilder& addRaw(Entry entry)
    {
        m_entries.push_back(std::move(entry));
        return *this;
    }

    // The reference points into the vector and may dangle after the next add or addRaw. At least
    // one entry must exist.
    Entry& last() { return m_entries.back(); }

    std::string bytes() const
    {
        std::string out;
        std::vector<std::uint64_t> offsets;
        for (const Entry& e : m_entries) {
            offsets.push_back(out.size());
            // 0xFFFFFFFF is itself the marker for "see the zip64 field", so a size equal to it
            // already needs that field. One large value moves both: 100 stored bytes declared as 5
            // GiB put the marker in both 32-bit fields.
            const bool big = e.size >= 0xFFFFFFFFu || e.stored.size() >= 0xFFFFFFFFu;
            u32(out, 0x04034b50);
            u16(out, big ? 45 : 20);
            u16(out, e.flags);
            u16(out, e.method);
            u32(out, 0); // time and date
            u32(out, e.crc);
            u32(out, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.stored.size()));
            u32(out, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.size));
            u16(out, static_cast<std::uint16_t>(e.name.size()));
            // The extra field is a 4-byte header and two 8-byte sizes, 20 bytes in all.
            u16(out, big ? 20 : 0);
            out += e.name;
            if (big)
                zip64Extra(out, e);
            out += e.stored;
        }
        const std::uint64_t directory = out.size();
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& e = m_entries[i];
            // Must be the same condition as for the local header, or the two descriptions of an
            // entry would differ.
            const bool big = e.size >= 0xFFFFFFFFu || e.stored.size() >= 0xFFFFFFFFu;
            u32(out, 0x02014b50);
            u16(out, 0x031E); // made by: Unix, 3.0
            u16(out, big ? 45 : 20);
            u16(out, e.flags);
            u16(out, e.method);
            u32(out, 0);
            u32(out, e.crc);
            u32(out, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.stored.size()));
            u32(out, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(e.size));
            u16(out, static_cast<std::uint16_t>(e.name.size()));
            u16(out, big ? 20 : 0);
            u16(out, 0); // comment
            u16(out, 0); // disk
            u16(out, 0); // internal attributes
            u32(out, 0); // external attributes
            // Points back to the entry's local header, whose position was noted before it was
            // written.
            u32(out, static_cast<std::uint32_t>(offsets[i]));
            out += e.name;
            if (big)
                zip64Extra(out, e);
        }
        const std::uint64_t directorySize = out.size() - directory;
        // With 65535 entries or more the 16-bit counts below hold only the marker 0xFFFF, and the
        // real count stands in the zip64 record.
        const bool many = m_entries.size() >= 0xFFFF;
        if (many) {
            const std::uint64_t record = out.size();
            u32(out, 0x06064b50);
            // The record's length without its signature and this field: 56 - 12 = 44.
            u64(out, 44);
            u16(out, 45);
            u16(out, 45);
            u32(out, 0);
            u32(out, 0);
            u64(out, m_entries.size());
            u64(out, m_entries.size());
            u64(out, directorySize);
            u64(out, directory);
            // The locator, which leads a reader from the end of the file to the zip64 record.
            u32(out, 0x07064b50);
            u32(out, 0);
            u64(out, record);
            u32(out, 1);
        }
        u32(out, 0x06054b50);
        u16(out, 0);
        u16(out, 0);
        u16(out, many ? 0xFFFF : static_cast<std::uint16_t>(m_entries.size()));
        u16(out, many ? 0xFFFF : static_cast<std::uint16_t>(m_entries.size()));
        u32(out, static_cast<std::uint32_t>(directorySize));
        u32(out, static_cast<std::uint32_t>(directory));
        u16(out, 0);
        return out;
    }

private:
    static void u16(std::string& out, std::uint16_t v)
    {
        // Low byte first, as zip requires: the signature 0x04034b50 comes out as the bytes 50 4B
        // 03 04.
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    static void u32(std::string& out, std::uint32_t v)
    {
        u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
        u16(out, static_cast<std::uint16_t>(v >> 16));
    }
    static void u64(std::string& out, std::uint64_t v)
    {
        u32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
        u32(out, static_cast<std::uint32_t>(v >> 32));
    }
    static void zip64Extra(std::string& out, const Entry& e)
    {
        u16(out, 0x0001);
        u16(out, 16);
        // The inflated size comes first here, the reverse of the order in the headers.
        u64(out, e.size);
        u64(out, e.stored.size());
    }

    std::vector<Entry> m_entries;
};

} // namespace documents::test
