#include "count/Buffers.h"

#include "platform/Memory.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace count {

namespace {

// Enough for the buffers of a run at a time (a reader's, two read ahead and those of the files
// opened ahead of their turn) without holding more than a few MiB unused.
constexpr std::size_t kKeptPerSize = 40;

struct Kept
{
    std::size_t size;
    unsigned char* buffer;
};

struct Pool
{
    std::mutex mutex;
    std::vector<Kept> kept;
};

Pool& pool()
{
    // Never destroyed, so a buffer that outlives main (a reader in a static) still has it to
    // come back to; what it keeps at the end goes with the process.
    static Pool* const the = new Pool;
    return *the;
}

std::size_t roundedUp(std::size_t size)
{
    // Page-aligned memory comes in whole pages.
    const std::size_t page = platform::pageSize();
    return std::max<std::size_t>((size + page - 1) / page * page, page);
}

} // namespace

void ReturnBuffer::operator()(unsigned char* buffer) const noexcept
{
    if (!buffer)
        return;
    Pool& p = pool();
    {
        const std::lock_guard lock(p.mutex);
        const auto sameSize = std::count_if(p.kept.begin(), p.kept.end(),
                                            [this](const Kept& k) { return k.size == size; });
        if (static_cast<std::size_t>(sameSize) < kKeptPerSize) {
            try {
                p.kept.push_back({size, buffer});
                return;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    platform::freePages(buffer);
}

PageAlignedBuffer pageAlignedBuffer(std::size_t size)
{
    const std::size_t rounded = roundedUp(size);
    Pool& p = pool();
    {
        const std::lock_guard lock(p.mutex);
        const auto found = std::find_if(p.kept.rbegin(), p.kept.rend(),
                                        [rounded](const Kept& k) { return k.size == rounded; });
        if (found != p.kept.rend()) {
            unsigned char* buffer = found->buffer;
            p.kept.erase(std::next(found).base());
            return PageAlignedBuffer(buffer, ReturnBuffer{rounded});
        }
    }
    auto* buffer = platform::allocatePages(rounded);
    if (!buffer)
        throw std::bad_alloc();
    return PageAlignedBuffer(buffer, ReturnBuffer{rounded});
}

} // namespace count
