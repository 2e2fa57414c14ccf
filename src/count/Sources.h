#pragma once

#include "count/CountRun.h"
#include "count/Pacer.h"
#include "count/TextSources.h"
#include "count/Window.h"
#include "platform/Machine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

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

// The same for a document whose bytes input gives (an archive's entry, in memory), of size
// bytes; with barAt, the bar stays there while it is read.
DocumentCount countDocumentIn(documents::Kind kind, documents::Input& input, std::int64_t size,
                              Pacer& pacer, const RunIo& io,
                              std::optional<std::int64_t> barAt = std::nullopt);

// A file of a job an archive's entry stands for: its line, and whether it failed (a skipped
// entry has a reason but did not fail).
using EntryLine = std::function<void(FileCount line, bool failed)>;

// The zip open in reader, whose first bytes are head, counted as a folder of its entries would
// be, when io reads it as an archive: entryLine is given each entry's line in turn, named below
// shown. Says false, having counted nothing, when the zip is an office document. Throws what
// the archive reader throws for a zip that cannot be opened.
bool countArchive(TextFileReader& reader, std::span<const unsigned char> head,
                  const std::string& shown, Pacer& pacer, const RunIo& io,
                  const EntryLine& entryLine);

// Whether the regular file at path is a zip io reads as an archive of files. Any failure says
// no: the file is then counted, and its failure reported, as any other.
bool holdsArchive(const std::string& path, Pacer& pacer, const RunIo& io);

} // namespace count
