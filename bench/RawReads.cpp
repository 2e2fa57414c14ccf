/*
 * Measures the bare cost of reaching data, through read() for a file and through plain loads for a
 * QString already in memory. Each function takes a start time, walks its data once and returns the
 * elapsed seconds.
 */
#include "RawReads.h"

#include "Timing.h"
#include "count/TextSources.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace bench {

double rawRead(const std::string& path)
{
    // Page-aligned, as the run's own buffer is, so neither side pays for split cache lines.
    alignas(4096) static char buffer[count::TextFileReader::kChunkSize];
    const Clock::time_point start = Clock::now();
    // The clock is already running, so opening and closing the file are part of the result.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
    return seconds(Clock::now() - start);
}

double memoryRead(const QString& text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.utf16());
    const std::size_t size = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    const Clock::time_point start = Clock::now();
    std::uint64_t sum = 0;
    // One 8-byte load per 64-byte step is enough to fetch that line. The bound keeps the load
    // inside the text: for 200 bytes the offsets are 0, 64, 128 and 192.
    for (std::size_t i = 0; i + 8 <= size; i += 64) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        sum += word;
    }
    const double elapsed = seconds(Clock::now() - start);
    if (sum == 42)
        std::printf("unlikely sum\n"); // keeps the loads
    return elapsed;
}

} // namespace bench
