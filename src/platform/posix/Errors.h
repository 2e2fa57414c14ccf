#pragma once

#include "platform/Failure.h"

#include <string>

namespace platform::posix {

// The one place errno values become the program's failures.
Failure failureOf(int error);

// The error of a call that set errno to error, with the system's words for it.
SystemError errorOf(const std::string& what, int error);

} // namespace platform::posix
