#include "platform/Failure.h"

namespace platform {

const char* describe(Failure failure)
{
    switch (failure) {
    case Failure::NotFound:
        return "not found";
    case Failure::NoAccess:
        return "no access";
    case Failure::LinkLoop:
        return "symbolic links lead round in a loop";
    case Failure::IsFolder:
        return "a folder";
    case Failure::BadName:
        return "a name the system cannot take";
    case Failure::NotSupported:
        return "not supported";
    case Failure::Interrupted:
        return "interrupted";
    case Failure::WouldBlock:
        return "no data yet";
    case Failure::WriterGone:
        return "the writer went away";
    case Failure::BadModule:
        return "cannot be loaded";
    case Failure::Io:
        break;
    }
    return "input/output error";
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
