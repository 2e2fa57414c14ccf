#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The arguments the program was started with, after its name, in UTF-8 whatever the system's
// code page: argv itself where arguments are bytes, the wide command line on Windows, where
// argv holds only what the ANSI code page can write.
std::vector<std::string> programArguments(int argc, char** argv);

enum class StandardStream { Output, Error };

// Writes UTF-8 text to the process's standard output or error: as characters where that is a
// console (Windows' console is given UTF-16), as the bytes themselves into a file or a pipe. A
// windowed program on Windows has no console of its own: it writes into the console of the
// program that started it, when there is one. False when the text could not all be written.
bool writeStandardText(StandardStream stream, std::string_view text);

} // namespace platform
