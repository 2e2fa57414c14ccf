#pragma once

#include <cstddef>

namespace platform {

// The alignment of a page-aligned buffer, and the unit its size is a multiple of.
std::size_t pageSize();

// size bytes (a multiple of pageSize()) aligned to a page, or nullptr when there is no memory.
unsigned char* allocatePages(std::size_t size);
void freePages(unsigned char* pages) noexcept;

} // namespace platform
