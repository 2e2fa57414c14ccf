#include "platform/Memory.h"

#include <cstdlib>

namespace platform {

std::size_t pageSize()
{
    // The common page of every processor this is built for; a larger page only makes a
    // buffer's alignment worth less, never wrong.
    return 4096;
}

unsigned char* allocatePages(std::size_t size)
{
    return static_cast<unsigned char*>(std::aligned_alloc(pageSize(), size));
}

void freePages(unsigned char* pages) noexcept
{
    std::free(pages);
}

} // namespace platform
