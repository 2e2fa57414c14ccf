#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Seconds from a command's start to its exit; env is added to this process's environment and
// its standard output goes to output when one is named. Throws std::runtime_error when it
// cannot start or exits with anything but 0.
double timeCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const char* output = nullptr);

// The same for a shell command line.
double shell(const std::string& command);

// Busy processes, as a browser or a build would be: `yes` into /dev/null, at normal priority or
// niced; stopped when this goes.
class BusyLoad
{
public:
    BusyLoad(int processes, bool niced);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

private:
    void stop();

    std::vector<pid_t> m_pids;
};

} // namespace bench
