/*
 * Tells how many processors the process may use, the host's name and the path of the running
 * program. usableProcessors starts from the hardware's count, takes the affinity mask's count
 * instead when that can be read, and lowers the result to the control group quota. Nothing here
 * reports a failed system call: the count keeps its earlier value, and the names come back empty.
 */
#include "platform/Machine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The CPU quota of this process's control group and of the groups above it, in whole
// processors; 0 where none is set or none can be read.
unsigned cgroupQuota()
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    unsigned quota = 0;
    while (std::getline(self, line)) {
        // cgroup v2 has the one line "0::/path"; v1 names its controllers.
        const std::size_t path = line.find(":/");
        if (path == std::string::npos)
            continue;
        // In "4:cpu,cpuacct:/a" the text between the colons is "cpu,cpuacct"; in "0::/a" it is
        // empty, which marks v2.
        const std::string controllers = line.substr(line.find(':') + 1, path - line.find(':') - 1);
        const bool v2 = controllers.empty();
        if (!v2 && controllers.find("cpu") == std::string::npos)
            continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        // For /a/b this looks at /a/b, /a and /, since a limit on a group above binds this one
        // too. The root is its own parent, which ends the loop.
        for (std::filesystem::path group = line.substr(path + 1);; group = group.parent_path()) {
            const std::string folder = root + group.string();
            long long max = -1;
            long long period = 0;
            if (v2) {
                std::ifstream file(folder + "/cpu.max");
                std::string first;
                if (file >> first >> period && first != "max")
                    max = std::atoll(first.c_str());
            } else {
                std::ifstream(folder + "/cpu.cfs_quota_us") >> max;
                std::ifstream(folder + "/cpu.cfs_period_us") >> period;
            }
            if (max > 0 && period > 0) {
                // A quota of 250000 in a period of 100000 gives 2. One of 50000 gives 0, raised to
                // 1 because 0 means no quota.
                const unsigned here = std::max<unsigned>(1, static_cast<unsigned>(max / period));
                quota = quota == 0 ? here : std::min(quota, here);
            }
            if (group == group.parent_path())
                break;
        }
    }
    return quota;
}

} // namespace

unsigned usableProcessors()
{
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // sched_getaffinity fails for a set smaller than the kernel's own mask, so the set has room
    // well beyond the count.
    cpu_set_t* set = CPU_ALLOC(processors * 2 + 1024);
    const std::size_t setSize = CPU_ALLOC_SIZE(processors * 2 + 1024);
    if (set && ::sched_getaffinity(0, setSize, set) == 0)
        processors = std::max(1, CPU_COUNT_S(setSize, set));
    CPU_FREE(set);
    const unsigned quota = cgroupQuota();
    return quota > 0 ? std::min(processors, quota) : processors;
}

std::string hostName()
{
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

std::string programFile()
{
    // The kernel's own name for the running file.
    char name[PATH_MAX];
    // readlink writes no terminator, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", name, sizeof name - 1);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

} // namespace platform
