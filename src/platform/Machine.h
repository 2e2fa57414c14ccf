#pragma once

#include <string>

namespace platform {

// How many processors this process may use: those its affinity allows, fewer where a quota of
// its group allows less (at least one).
unsigned usableProcessors();

// This machine's name on the network, or empty.
std::string hostName();

// The file of the running program, absolute, by the system's own account (whatever argv[0]
// said); empty where it cannot be had.
std::string programFile();

} // namespace platform
