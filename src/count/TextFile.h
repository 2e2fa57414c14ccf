#pragma once

#include "count/CountRun.h"
#include "count/Handoff.h"
#include "count/Pacer.h"
#include "count/Sources.h"
#include "count/TextSources.h"

#include <cstdint>
#include <string>

namespace count {

// What one file gave: the characters of its text that count, or nothing at all when it was to
// be counted only if it held text and it does not.
struct FileOutcome
{
    std::int64_t characters = 0;
    bool skipped = false;
    // An archive of files, whose entries were given their lines instead.
    bool archive = false;
};

// Where a file of a job that is an archive puts its entries' lines: each named below shown.
struct ArchiveLines
{
    const std::string& shown;
    const EntryLine& line;
};

// Counts the file open in reader, whose size was size when the run looked, up to the bar at its
// end; a close ends it if endless (see Pacer), and always while it is read as a document. With
// textOnly, a file that holds neither a document nor text (a NUL among its first bytes, where
// text has none) is left alone. A long text file is read on two threads, the second one
// helper's when one is given. With archive, a zip that is an archive of files is counted as
// its entries (see countArchive).
FileOutcome countOpenFile(TextFileReader& reader, std::int64_t size, Pacer& pacer, const RunIo& io,
                          bool endless, bool textOnly, HelperThread* helper = nullptr,
                          const ArchiveLines* archive = nullptr);

// A reader's system calls as the run's, its waits for a slow stream spent handling messages.
ReaderIo readerIoOf(Pacer& pacer, const RunIo& io);

} // namespace count
