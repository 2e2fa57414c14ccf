#include "platform/Memory.h"

#include <malloc.h>

namespace platform {

std::size_t pageSize()
{
    // The page of every x86-64 and arm64 Windows; a larger page only makes a buffer's
    // alignment worth less, never wrong.
    return 4096;
}

unsigned char* allocatePages(std::size_t size)
{
    return static_cast<unsigned char*>(_aligned_malloc(size, pageSize()));
}

void freePages(unsigned char* pages) noexcept
{
    _aligned_free(pages);
}

} // namespace platform
