#pragma once

#include "cli/CommandLine.h"

#include <cstdio>

namespace cli {

// Counts the files of a --count command line as the window would, with no window and no
// display: the report's lines (or comma-separated values) on out, a mistake in the options on
// err. Returns the exit status: 0 for a whole count, 1 for a report that ends in "Ошибка !",
// kUsageExitCode for a price or block size that does not read as one. The C library's locale
// must be set already: prices are read and written in its manner, as the window does.
int runCountCommand(const CommandLine& commandLine, std::FILE* out, std::FILE* err);

} // namespace cli
