#include "count/Sniffer.h"

namespace count {

FileHolds sniff(std::span<const unsigned char> head)
{
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE)
        return FileHolds::Utf16LittleEndian;
    if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF)
        return FileHolds::Utf16BigEndian;
    if (head.size() >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF)
        return FileHolds::EightBitTextWithUtf8Mark;
    return FileHolds::EightBitText;
}

std::size_t markSize(FileHolds holds)
{
    switch (holds) {
    case FileHolds::Utf16LittleEndian:
    case FileHolds::Utf16BigEndian:
        return 2;
    case FileHolds::EightBitText:
    case FileHolds::EightBitTextWithUtf8Mark:
        break;
    }
    // The UTF-8 signature is text that the count as characters leaves out, not a mark: a file
    // that is no UTF-8 after all counts its three bytes.
    return 0;
}

} // namespace count
