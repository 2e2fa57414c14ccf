#include "platform/posix/Errors.h"

#include <cerrno>
#include <cstring>

namespace platform::posix {

Failure failureOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return Failure::NotFound;
    case EACCES:
    case EPERM:
        return Failure::NoAccess;
    case ELOOP:
        return Failure::LinkLoop;
    case EISDIR:
        return Failure::IsFolder;
    case EINVAL:
    case ENAMETOOLONG:
        return Failure::BadName;
    case ENOTSUP:
        return Failure::NotSupported;
    case EINTR:
        return Failure::Interrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return Failure::WouldBlock;
    case EPIPE:
        return Failure::WriterGone;
    default:
        return Failure::Io;
    }
}

SystemError errorOf(const std::string& what, int error)
{
    return SystemError(what, failureOf(error), std::strerror(error));
}

} // namespace platform::posix
