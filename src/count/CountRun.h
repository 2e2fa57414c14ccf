#pragma once

#include "count/Numbers.h"
#include "count/Report.h"
#include "count/TextSources.h"
#include "count/Window.h"
#include "documents/Archive.h"
#include "documents/Document.h"
#include "platform/File.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace count {

// What a run takes from the system beyond its window, replaceable for tests and benchmarks.
struct RunIo
{
    // The read call of the file reader, at an offset or, for a negative one, where the file
    // stands; File::read when empty. May be called from a helper thread.
    platform::ReadCall read;
    // The clock the run's pacing reads; the steady clock when empty. Tests that time the pacing
    // give their own. May be called from the window's thread only.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // How long a run counts before it hands the window its messages again: the window answers
    // within a chunk or so of this.
    std::chrono::nanoseconds tickInterval = std::chrono::milliseconds(4);
    // How long at least between two moves of the progress bar, which are made at those
    // moments. A redraw of the bar costs a fraction of a millisecond; this keeps it to about
    // one per cent of a run.
    std::chrono::nanoseconds progressInterval = std::chrono::milliseconds(33);
    // From how many UTF-16 units on a clipboard text is measured by two threads, a half each.
    std::size_t sharedMeasureFrom = std::size_t{1} << 20;
    // From how many bytes on a regular file is read by two threads, each tallying the chunks it
    // read, so both processors copy out of the system's cache and count.
    std::int64_t readAheadFrom = std::int64_t{1} << 20;
    // The chunks a long file is read in by two threads.
    EvenChunkSize aheadChunkSize = std::size_t{256} << 10;
    // How many processors a run may use; 0 for those the process may use when the run starts.
    // With one, no helper thread is started: it would only take turns with the window's.
    unsigned processors = 0;
    // How long the window's thread lets a helper finish the chunk it is at before doing that
    // chunk itself. A chunk takes a helper some microseconds; one held up by a busy
    // machine may take milliseconds, which a run never waits out.
    std::chrono::nanoseconds helperPatience = std::chrono::microseconds(100);
    // The document readers: what a file's first bytes say it is, and how such a document is
    // read. Without them every file is counted as text.
    std::function<documents::Kind(std::span<const unsigned char> head)> sniffDocument;
    std::function<void(documents::Kind, documents::Input&, documents::TextSink&)> readDocument;
    // A zip that is no office document as the archive of files it is, or nothing for an office
    // document. Without it (or the readers) such a zip is counted as any other file.
    std::function<std::unique_ptr<documents::Archive>(documents::Input&)> openArchive;
};

// One count run: empties the report, counts the chosen source, appends the report lines and
// prices the count; returns what it found, of which those lines are made. Every failure ends in
// the line "Ошибка !"; nothing escapes.
RunResult runCount(Window& window, Clipboard& clipboard, const Separators& separators,
                   const RunIo& io = {});

} // namespace count
