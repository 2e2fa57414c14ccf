#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace bench {

// Drops a file's pages from the page cache, so the next read comes from the disk. Returns how
// many pages stayed resident: 0 when the eviction worked.
std::size_t evictFromPageCache(const std::string& path);

// Writes a file's dirty pages to the disk and waits for them.
void writeOut(const std::string& path);

// The type and device of the file system a path is on, from the mount table: the mount whose
// point is the longest prefix of the path.
std::string fileSystemOf(const std::filesystem::path& path);

} // namespace bench
