#pragma once

#include "count/CountRun.h"
#include "count/Pacer.h"
#include "count/TextSources.h"
#include "count/Window.h"

#include <cstdint>
#include <optional>

namespace count {

// The clipboard source of a run: its report lines, and the characters of its text that count.
std::int64_t countClipboard(Window& window, Clipboard& clipboard, Pacer& pacer, const RunIo& io);

// The file source of a run: the file named by the window, opened into reader (which the run
// closes), counted, and its report line. Returns the characters that count.
std::int64_t countFile(Window& window, Pacer& pacer, const RunIo& io,
                       std::optional<TextFileReader>& reader);

} // namespace count
