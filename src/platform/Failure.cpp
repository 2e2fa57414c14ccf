/*
 * Turns a failure kind into its developer text and joins that text, or the system's own, to the
 * name of the failed call.
 */
#include "platform/Failure.h"

#include <cstddef>
#include <iterator>

namespace platform {

const char* describe(Failure failure)
{
    // In the order of the kinds.
    static constexpr const char* kTexts[] = {
        "not found",
        "no access",
        "symbolic links lead round in a loop",
        "a folder",
        "a name the system cannot take",
        "not supported",
        "interrupted",
        "no data yet",
        "the writer went away",
        "cannot be loaded",
        "input/output error",
    };
    // Catches a kind added before Io without its text: Io is 10, so 11 texts are needed. Two texts
    // swapped would still pass.
    static_assert(std::size(kTexts) == static_cast<std::size_t>(Failure::Io) + 1);
    return kTexts[static_cast<std::size_t>(failure)];
}

SystemError::SystemError(const std::string& what, Failure failure)
    : SystemError(what, failure, describe(failure))
{
}

SystemError::SystemError(const std::string& what, Failure failure, const std::string& detail)
    : std::runtime_error(what + ": " + detail), m_failure(failure)
{
}

} // namespace platform
