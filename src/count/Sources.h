#pragma once

#include "count/CountRun.h"
#include "count/Pacer.h"
#include "count/TextSources.h"
#include "count/Window.h"
#include "platform/Machine.h"

#include <cstdint>
#include <optional>
#include <span>

namespace count {

// How many processors a run may use: those io allows, else those the process may use now.
inline unsigned processorsFor(const RunIo& io)
{
    return io.processors > 0 ? io.processors : platform::usableProcessors();
}

// The clipboard source of a run: its report lines (and its part of result), and the characters
// of its text that count.
std::int64_t countClipboard(Window& window, Clipboard& clipboard, Pacer& pacer, const RunIo& io,
                            RunResult& result);

// What the file source counted: the characters that count, and whether every file chosen was
// read (a file of several that could not be read is counted as nothing).
struct FilesCount
{
    std::int64_t characters = 0;
    bool whole = true;
};

// The file source of a run: the file named by the window, opened into reader (which the run
// closes), counted, and its report line; or the several files and folders the name field
// holds, each opened, counted and closed in turn, a line each and their number. Each line's
// part goes into result as the line goes to the window.
FilesCount countFile(Window& window, Pacer& pacer, const RunIo& io,
                     std::optional<TextFileReader>& reader, RunResult& result);

// What a document gave: the characters of its text that count, and where the bar ends.
struct DocumentCount
{
    std::int64_t characters = 0;
    std::int64_t position = 0;
};

// A document of a kind io.readDocument reads, open in reader, whose first bytes are head.
// Throws what the reader throws: documents::DocumentError, documents::NotADocument.
DocumentCount countDocument(documents::Kind kind, TextFileReader& reader,
                            std::span<const unsigned char> head, std::int64_t fileSize,
                            Pacer& pacer, const RunIo& io);

} // namespace count
