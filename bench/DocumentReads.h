#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Where an entry's bytes lie in a zip file, and what they inflate to.
struct ZipEntryAt
{
    std::int64_t offset;
    std::int64_t stored;
    std::int64_t size;
    std::uint16_t method; // 0 stored, 8 deflated
};

// The entries of a zip file, in order, from their local headers. Throws std::runtime_error for
// a zip the benchmark did not write (data descriptors, Zip64, an entry cut short).
std::vector<ZipEntryAt> zipEntries(const std::string& path);

// Seconds to read each entry from the file and inflate it with zlib alone, on one thread, the
// inflated bytes left alone: the limit a count of the document is compared with. Throws
// std::runtime_error when an entry does not inflate to its size.
double inflateEntries(const std::string& path, const std::vector<ZipEntryAt>& entries);

// Seconds for Poppler to open a PDF and extract each page's text in reading order, as the
// program's reader asks for it. Throws std::runtime_error when it extracts fewer than
// minimumUnits UTF-16 units.
double popplerText(const std::string& path, std::int64_t minimumUnits);

} // namespace bench
