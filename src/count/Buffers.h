#pragma once

#include <cstddef>
#include <memory>

namespace count {

// Gives a page-aligned buffer back to the buffers kept for reuse (see pageAlignedBuffer).
struct ReturnBuffer
{
    std::size_t size = 0;
    void operator()(unsigned char* buffer) const noexcept;
};

using PageAlignedBuffer = std::unique_ptr<unsigned char[], ReturnBuffer>;

// A page-aligned buffer of at least size bytes, one freed earlier where one of that size was
// kept. A fresh buffer of a few hundred KiB is memory the system maps anew and fills with
// zeroed pages at the first touch of each; for a job of many files, one reader and one read
// ahead per file, that costs more than reading the files. A few of each size are kept, on any
// thread. Throws std::bad_alloc.
PageAlignedBuffer pageAlignedBuffer(std::size_t size);

} // namespace count
