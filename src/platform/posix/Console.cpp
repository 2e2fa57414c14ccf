/*
 * Hands over the command line without the program's name and writes text to stdout or stderr.
 */
#include "platform/Console.h"

#include <cstdio>

namespace platform {

std::vector<std::string> programArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool writeStandardText(StandardStream stream, std::string_view text)
{
    std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    // A short fwrite sets the stream's error flag, so its count needs no check.
    return std::fflush(file) == 0 && !std::ferror(file);
}

} // namespace platform
