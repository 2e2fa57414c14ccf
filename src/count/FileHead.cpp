/*
 * Tells from a file's first bytes whether it is a document, text or neither; holdsText needs the
 * answer textIn gave for the same head.
 */
#include "count/FileHead.h"

#include <algorithm>
#include <cstring>

namespace count {

std::size_t headSize(const RunIo& io)
{
    return io.sniffDocument && io.readDocument ? std::max(kHeadSize, documents::kSniffSize)
                                               : kHeadSize;
}

std::span<const unsigned char> readHead(TextFileReader& reader, std::size_t wanted,
                                        std::vector<unsigned char>& room)
{
    const std::span<const unsigned char> first = reader.nextChunk();
    if (first.size() >= wanted || first.empty())
        return first;
    room.assign(first.begin(), first.end());
    // Chunks are appended whole, so 5 and then 6 bytes for 8 wanted give a head of 11.
    while (room.size() < wanted) {
        const std::span<const unsigned char> more = reader.nextChunk();
        if (more.empty())
            break;
        room.insert(room.end(), more.begin(), more.end());
    }
    // The result views room, which must outlive it unchanged.
    return room;
}

documents::Kind documentIn(std::span<const unsigned char> head, const RunIo& io)
{
    return io.sniffDocument && io.readDocument ? io.sniffDocument(head) : documents::Kind::Text;
}

TextHead textIn(std::span<const unsigned char> head)
{
    TextHead text;
    text.holds = sniff(head);
    // Kept within the head, so a caller's subspan past the mark stays in range.
    text.mark = std::min(markSize(text.holds), head.size());
    return text;
}

bool holdsText(std::span<const unsigned char> head, const TextHead& text)
{
    // UTF-16 passes before the NUL search, since its ASCII letters hold one: little-endian A is 41
    // 00. An empty head passes too.
    return text.holds == FileHolds::Utf16LittleEndian || text.holds == FileHolds::Utf16BigEndian ||
           head.empty() || std::memchr(head.data(), 0, head.size()) == nullptr;
}

} // namespace count
