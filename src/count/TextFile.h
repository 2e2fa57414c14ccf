#pragma once

#include "count/CountRun.h"
#include "count/Handoff.h"
#include "count/Pacer.h"
#include "count/TextSources.h"

#include <cstdint>

namespace count {

// What one file gave: the characters of its text that count, or nothing at all when it was to
// be counted only if it held text and it does not.
struct FileOutcome
{
    std::int64_t characters = 0;
    bool skipped = false;
};

// Counts the file open in reader, whose size was size when the run looked, up to the bar at its
// end; a close ends it if endless (see Pacer), and always while it is read as a document. With
// textOnly, a file that holds neither a document nor text (a NUL among its first bytes, where
// text has none) is left alone. A long text file is read on two threads, the second one
// helper's when one is given.
FileOutcome countOpenFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io,
                          bool endless, bool textOnly, HelperThread* helper = nullptr);

// A reader's system calls as the run's, its waits for a slow stream spent handling messages.
ReaderIo readerIoOf(Pacer& pacer, const RunIo& io);

} // namespace count
