#include "PageCache.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// How many pages of an open file the page cache holds, as mincore sees them through a mapping
// (which itself brings nothing in).
std::size_t residentPages(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw std::runtime_error("cannot stat a file to evict");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size == 0)
        return 0;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        throw std::runtime_error("cannot map a file to evict");
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    const int status = ::mincore(map, size, pages.data());
    ::munmap(map, size);
    if (status != 0)
        throw std::runtime_error("mincore failed on a file to evict");
    return static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

} // namespace

std::size_t evictFromPageCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    std::size_t resident = 0;
    // Dirty pages cannot be dropped until written, and a page still on a processor's list of
    // pages about to join the cache's lists can be passed over once: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        resident = residentPages(fd);
        if (resident == 0)
            break;
    }
    ::close(fd);
    return resident;
}

void writeOut(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    ::fdatasync(fd);
    ::close(fd);
}

std::string fileSystemOf(const std::filesystem::path& path)
{
    const std::string where = std::filesystem::canonical(path).string();
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest, found = "unknown";
    std::size_t longest = 0;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        const bool contains =
            where.rfind(point, 0) == 0 &&
            (point == "/" || where.size() == point.size() || where[point.size()] == '/');
        if (contains && point.size() >= longest) {
            longest = point.size();
            found = type + " (" + device + " on " + point + ")";
        }
    }
    return found;
}

} // namespace bench
