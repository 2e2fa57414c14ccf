#pragma once

#include "cli/CommandLine.h"

#include <functional>
#include <string_view>

namespace cli {

// Where a command's text goes: writes UTF-8 text, false when it could not all be written.
using TextOutput = std::function<bool(std::string_view text)>;

// Counts the files of a --count command line as the window would, with no window and no
// display: the report's lines (or comma-separated values) on out, a mistake in the options on
// err. Returns the exit status: 0 for a whole count, 1 for a report that ends in "Ошибка !" or
// that could not be written, kUsageExitCode for a price or block size that does not read as
// one. Prices are read and written by the user's regional settings, as the window does; the C
// library's locale must be set already.
int runCountCommand(const CommandLine& commandLine, const TextOutput& out, const TextOutput& err);

} // namespace cli
