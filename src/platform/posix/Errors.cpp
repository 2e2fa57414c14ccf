/*
 * Turns errno values into the program's failures by a table search, and joins a failure with the
 * system's message in a SystemError.
 */
#include "platform/posix/Errors.h"

#include <cerrno>
#include <cstring>

namespace platform::posix {

Failure failureOf(int error)
{
    // EWOULDBLOCK is EAGAIN on Linux, but need not be.
    static constexpr struct
    {
        int error;
        Failure failure;
    } kFailures[] = {
        {ENOENT, Failure::NotFound},      {ENOTDIR, Failure::NotFound},
        {EACCES, Failure::NoAccess},      {EPERM, Failure::NoAccess},
        {ELOOP, Failure::LinkLoop},       {EISDIR, Failure::IsFolder},
        {EINVAL, Failure::BadName},       {ENAMETOOLONG, Failure::BadName},
        {ENOTSUP, Failure::NotSupported}, {EINTR, Failure::Interrupted},
        {EAGAIN, Failure::WouldBlock},    {EWOULDBLOCK, Failure::WouldBlock},
        {EPIPE, Failure::WriterGone},
    };
    // The first match wins, so EAGAIN and EWOULDBLOCK may be equal here; as labels of one switch
    // they would not compile.
    for (const auto& known : kFailures)
        if (known.error == error)
            return known.failure;
    // A value without a row, such as EMFILE, is reported as Io.
    return Failure::Io;
}

SystemError errorOf(const std::string& what, int error)
{
    return SystemError(what, failureOf(error), std::strerror(error));
}

} // namespace platform::posix
