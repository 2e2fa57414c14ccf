/*
 * Reads the process's peak resident memory from Linux's /proc/self/status and resets it through
 * /proc/self/clear_refs.
 */
#include "Rss.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // strtol skips the blanks after the six-character label and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace bench
