#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace documents::test {

// A compound file (version 3, blocks of 512 bytes) holding these streams in its root storage,
// written byte by byte as the format lays it out: streams of 4096 bytes and more in chains of
// blocks, smaller ones in the small-block stream, the directory a red-black tree in the
// format's order of names, and as many allocation-table blocks as the file needs (past 109,
// listed in blocks of their own). Names are UTF-8 of the Basic Multilingual Plane.
inline std::string
writeCompoundFile(const std::vector<std::pair<std::string, std::string>>& streams)
{
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatBlock = 0xFFFFFFFD,
                            kListBlock = 0xFFFFFFFC;
    constexpr std::size_t kBlock = 512, kSmall = 64, kCutoff = 4096;

    const auto put32 = [](std::string& out, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    const auto blocksOf = [](std::size_t bytes, std::size_t unit) {
        return (bytes + unit - 1) / unit;
    };
    const auto utf16 = [](const std::string& utf8) {
        std::u16string out;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto b = static_cast<unsigned char>(utf8[i]);
            const std::size_t length = b < 0x80 ? 1 : b >= 0xE0 ? 3 : 2;
            char32_t c = length == 1 ? b : b & (0x7F >> length);
            for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
                c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            out += static_cast<char16_t>(c);
            i += length;
        }
        return out;
    };

    // Where each stream goes: its first block (or small block), or kEnd for an empty one.
    std::vector<std::uint32_t> fat;     // the allocation table of blocks, grown as they are laid
    std::vector<std::uint32_t> miniFat; // of small blocks
    std::string body;                   // the blocks after the header, in order
    std::string mini;                   // the small-block stream
    std::vector<std::uint32_t> starts(streams.size(), kEnd);
    const auto lay = [&](const std::string& bytes) -> std::uint32_t {
        const std::size_t n = blocksOf(bytes.size(), kBlock);
        if (n == 0)
            return kEnd;
        const auto first = static_cast<std::uint32_t>(fat.size());
        for (std::size_t i = 0; i < n; ++i)
            fat.push_back(i + 1 < n ? first + static_cast<std::uint32_t>(i) + 1 : kEnd);
        body += bytes;
        body.resize(fat.size() * kBlock, '\0');
        return first;
    };
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const std::string& bytes = streams[i].second;
        if (bytes.size() >= kCutoff) {
            starts[i] = lay(bytes);
        } else if (!bytes.empty()) {
            const std::size_t n = blocksOf(bytes.size(), kSmall);
            const auto first = static_cast<std::uint32_t>(miniFat.size());
            for (std::size_t k = 0; k < n; ++k)
                miniFat.push_back(k + 1 < n ? first + static_cast<std::uint32_t>(k) + 1 : kEnd);
            mini += bytes;
            mini.resize(miniFat.size() * kSmall, '\0');
            starts[i] = first;
        }
    }
    const std::uint32_t miniStart = lay(mini);
    std::string miniFatBytes(blocksOf(miniFat.size() * 4, kBlock) * kBlock, '\xFF');
    for (std::size_t i = 0; i < miniFat.size(); ++i)
        put32(miniFatBytes, 4 * i, miniFat[i]);
    const std::uint32_t miniFatStart = lay(miniFatBytes);

    // The directory: the root, then the streams; the root's children a balanced tree in the
    // format's order (shorter names first, then by their uppercase units), its deepest level
    // red when it is not the root.
    std::vector<std::size_t> order(streams.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto upper = [&](const std::string& name) {
        std::u16string units = utf16(name);
        for (char16_t& c : units)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        return units;
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::u16string x = upper(streams[a].first), y = upper(streams[b].first);
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    const std::size_t entries = streams.size() + 1;
    std::string directory(blocksOf(entries * 128, kBlock) * kBlock, '\0');
    std::vector<std::uint32_t> left(entries, kFree), right(entries, kFree), depth(entries, 0);
    std::uint32_t deepest = 0;
    const auto build = [&](auto& self, std::size_t from, std::size_t to,
                           std::uint32_t level) -> std::uint32_t {
        if (from >= to)
            return kFree;
        const std::size_t middle = from + (to - from) / 2;
        const auto entry = static_cast<std::uint32_t>(order[middle] + 1);
        depth[entry] = level;
        deepest = std::max(deepest, level);
        left[entry] = self(self, from, middle, level + 1);
        right[entry] = self(self, middle + 1, to, level + 1);
        return entry;
    };
    const std::uint32_t top = build(build, 0, order.size(), 0);
    const auto writeEntry = [&](std::size_t index, const std::string& name, char type,
                                std::uint32_t child, std::uint32_t start, std::size_t size) {
        const std::size_t at = index * 128;
        const std::u16string units = utf16(name).substr(0, 31);
        for (std::size_t k = 0; k < units.size(); ++k) {
            directory[at + 2 * k] = static_cast<char>(units[k] & 0xFF);
            directory[at + 2 * k + 1] = static_cast<char>(units[k] >> 8);
        }
        directory[at + 64] = static_cast<char>((units.size() + 1) * 2);
        directory[at + 66] = type;
        directory[at + 67] = index > 0 && deepest > 0 && depth[index] == deepest ? 0 : 1;
        put32(directory, at + 68, left[index]);
        put32(directory, at + 72, right[index]);
        put32(directory, at + 76, child);
        put32(directory, at + 116, start);
        put32(directory, at + 120, static_cast<std::uint32_t>(size));
    };
    writeEntry(0, "Root Entry", 5, top, miniStart, mini.size());
    for (std::size_t i = 0; i < streams.size(); ++i)
        writeEntry(i + 1, streams[i].first, 2, kFree, starts[i], streams[i].second.size());
    for (std::size_t i = entries; i < directory.size() / 128; ++i) {
        put32(directory, i * 128 + 68, kFree);
        put32(directory, i * 128 + 72, kFree);
        put32(directory, i * 128 + 76, kFree);
    }
    const std::uint32_t directoryStart = lay(directory);

    // The allocation table covers every block, its own and its lists' too.
    const std::size_t data = fat.size();
    std::size_t fatBlocks = 0, listBlocks = 0;
    for (;;) {
        const std::size_t needed = blocksOf(data + fatBlocks + listBlocks, kBlock / 4);
        const std::size_t lists = needed > 109 ? blocksOf(needed - 109, kBlock / 4 - 1) : 0;
        if (needed == fatBlocks && lists == listBlocks)
            break;
        fatBlocks = needed;
        listBlocks = lists;
    }
    const auto fatStart = static_cast<std::uint32_t>(data);
    const auto listStart = static_cast<std::uint32_t>(data + fatBlocks);
    fat.resize(data + fatBlocks + listBlocks, kFree);
    for (std::size_t i = 0; i < fatBlocks; ++i)
        fat[fatStart + i] = kFatBlock;
    for (std::size_t i = 0; i < listBlocks; ++i)
        fat[listStart + i] = kListBlock;
    std::string fatBytes(fatBlocks * kBlock, '\xFF');
    for (std::size_t i = 0; i < fat.size(); ++i)
        put32(fatBytes, 4 * i, fat[i]);
    body += fatBytes;
    std::string lists(listBlocks * kBlock, '\xFF');
    for (std::size_t k = 109; k < fatBlocks; ++k) {
        const std::size_t list = (k - 109) / 127, slot = (k - 109) % 127;
        put32(lists, list * kBlock + 4 * slot, fatStart + static_cast<std::uint32_t>(k));
    }
    for (std::size_t list = 0; list < listBlocks; ++list)
        put32(lists, list * kBlock + 508,
              list + 1 < listBlocks ? listStart + static_cast<std::uint32_t>(list) + 1 : kEnd);
    body += lists;

    std::string header(kBlock, '\0');
    const std::string signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    header.replace(0, signature.size(), signature);
    put32(header, 0x18, 0x0003003E); // minor version 0x3E, major version 3
    put32(header, 0x1C, 0x0009FFFE); // little-endian, blocks of 2^9 bytes
    put32(header, 0x20, 6);          // small blocks of 2^6 bytes
    put32(header, 0x2C, static_cast<std::uint32_t>(fatBlocks));
    put32(header, 0x30, directoryStart);
    put32(header, 0x38, kCutoff);
    put32(header, 0x3C, miniFat.empty() ? kEnd : miniFatStart);
    put32(header, 0x40, static_cast<std::uint32_t>(blocksOf(miniFat.size() * 4, kBlock)));
    put32(header, 0x44, listBlocks > 0 ? listStart : kEnd);
    put32(header, 0x48, static_cast<std::uint32_t>(listBlocks));
    for (std::size_t k = 0; k < 109; ++k)
        put32(header, 0x4C + 4 * k,
              k < fatBlocks ? fatStart + static_cast<std::uint32_t>(k) : kFree);
    return header + body;
}

} // namespace documents::test
