#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Why the system refused something, in the program's own terms: each system's error codes are
// mapped to these in one place of its implementation, and nothing above the seam sees a code.
enum class Failure {
    NotFound,     // no such file or folder, or a part of the path is no folder
    NoAccess,     // the user may not open or list it
    LinkLoop,     // symbolic links lead round in a loop
    IsFolder,     // a folder where a file was wanted
    BadName,      // a name the system cannot take (a NUL in it, too long)
    NotSupported, // a file of a kind that cannot be read as asked (a terminal as input)
    Interrupted,  // a call cut short by a signal: made again
    WouldBlock,   // a stream with no data yet: waited for
    WriterGone,   // the other end of a pipe was closed: the end of its text
    BadModule,    // a module file the system cannot load
    Io,           // anything else: the device, the network, the system itself
};

// A short English text of the failure, for a developer's message.
const char* describe(Failure failure);

// A call to the system that failed. what() is for the developer (the call, and the system's own
// words where it has them) and never shown; failure() is what the program acts on.
class SystemError : public std::runtime_error
{
public:
    SystemError(const std::string& what, Failure failure);
    SystemError(const std::string& what, Failure failure, const std::string& detail);
    Failure failure() const { return m_failure; }

private:
    Failure m_failure;
};

} // namespace platform
