#pragma once

#include <cstddef>
#include <span>

namespace count {

// What a file holds, as its first bytes tell. 8-bit text is counted as bytes or as UTF-8
// characters, which only the whole text decides.
enum class FileHolds {
    EightBitText,
    // Begins with the UTF-8 signature EF BB BF, which is no character of the text.
    EightBitTextWithUtf8Mark,
    // After a byte-order mark FF FE or FE FF, which is no text at all.
    Utf16LittleEndian,
    Utf16BigEndian,
};

// How many first bytes the sniffer wants to see: fewer only when the file is shorter. A pipe
// may take several reads to deliver them.
inline constexpr std::size_t kHeadSize = 3;

// Says what the text of a file holds from its first bytes: its mark, if any. A document is
// told apart before this, by the formats' table (documents/Formats.h).
FileHolds sniff(std::span<const unsigned char> head);

// How many first bytes are a mark that is no text of the file.
std::size_t markSize(FileHolds holds);

} // namespace count
