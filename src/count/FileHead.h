#pragma once

#include "count/CountRun.h"
#include "count/Sniffer.h"
#include "count/TextSources.h"

#include <cstddef>
#include <span>
#include <vector>

namespace count {

// How many first bytes a run looks at to tell what a file holds: a document is told by more
// of them than a text's marks.
std::size_t headSize(const RunIo& io);

// The first chunk of a file, or, where a pipe delivers fewer bytes than wanted, the first reads
// gathered in room until it has them (or the end came).
std::span<const unsigned char> readHead(TextFileReader& reader, std::size_t wanted,
                                        std::vector<unsigned char>& room);

// The kind of document the head tells, of those io reads; Text for any other file.
documents::Kind documentIn(std::span<const unsigned char> head, const RunIo& io);

// What the head of a file that is no document says of its text: its kind, and the mark it
// starts with (no text of the file).
struct TextHead
{
    FileHolds holds = FileHolds::EightBitText;
    std::size_t mark = 0;
};
TextHead textIn(std::span<const unsigned char> head);

// Whether a file whose first bytes are head holds text at all, as a file found in a folder
// must: a UTF-16 mark, or no NUL, which no 8-bit text has.
bool holdsText(std::span<const unsigned char> head, const TextHead& text);

} // namespace count
