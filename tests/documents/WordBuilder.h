#pragma once

#include "documents/CompoundWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace documents::test {

// A compound file holding these streams in its root storage.
inline std::string compoundFile(const std::vector<std::pair<std::string, std::string>>& streams)
{
    return writeCompoundFile(streams);
}

inline std::string utf16(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

inline void put16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

inline void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

inline std::string le32(std::uint32_t value)
{
    std::string out(4, '\0');
    put32(out, 0, value);
    return out;
}

// A piece of text as it lies in the WordDocument stream.
struct Piece
{
    std::string stored;
    bool compressed = false;
    std::int64_t fcShift = 0; // moves where the piece table says the piece lies

    std::int64_t characters() const
    {
        return static_cast<std::int64_t>(stored.size()) / (compressed ? 1 : 2);
    }
};

inline Piece unicode(std::u16string_view text)
{
    return {utf16(text)};
}

inline Piece eightBit(std::string text)
{
    return {std::move(text), true};
}

inline constexpr std::size_t kTextAt = 1024;
inline constexpr std::uint32_t kPage =
    64; // where a character property page goes, in 512-byte pages

// A Word document built byte by byte: the file information block, the pieces' text from
// kTextAt on, the piece table at the start of the table stream.
struct WordLayout
{
    std::vector<Piece> pieces;
    int repeat = 1; // the piece table lists the pieces this many times, over the same bytes
    std::array<std::int32_t, 8> ccp{}; // all zero: every character is body text
    std::uint16_t ident = 0xA5EC;
    std::uint16_t nFib = 0x00C1;
    std::uint16_t flags = 0;
    std::uint16_t longs = 22;
    std::vector<std::uint32_t> cps; // replaces the piece table's character positions
    std::string clxPrefix;          // property entries before the piece table
    std::uint32_t clxCut = 0;       // the piece table's size in the header falls short by this
    std::size_t tableCut = 0;       // bytes cut from the table stream's end
    std::string tableName;          // empty: the one the flags name
    std::string wordName = "WordDocument";
    std::string chpxBins; // the character bin table, after the piece table
    std::string chpxPage; // a 512-byte character property page, at kPage
};

inline std::string wordFile(const WordLayout& layout)
{
    std::string word(kTextAt, '\0');
    put16(word, 0x00, layout.ident);
    put16(word, 0x02, layout.nFib);
    put16(word, 0x0A, layout.flags);
    put16(word, 0x20, 14);
    put16(word, 0x3E, layout.longs);
    const std::size_t longsAt = 0x40;
    const std::size_t pairsAt = longsAt + layout.longs * 4 + 2;
    put16(word, longsAt + layout.longs * 4, 93);

    std::vector<std::uint32_t> fcs;
    std::int64_t characters = 0;
    for (const Piece& piece : layout.pieces) {
        const auto at = static_cast<std::uint32_t>(word.size() + piece.fcShift);
        fcs.push_back(piece.compressed ? (at * 2) | 0x40000000 : at);
        word += piece.stored;
        characters += piece.characters();
    }
    std::array<std::int32_t, 8> ccp = layout.ccp;
    if (ccp == std::array<std::int32_t, 8>{})
        ccp[0] = static_cast<std::int32_t>(characters * layout.repeat);
    if (layout.longs >= 11)
        for (std::size_t i = 0; i < ccp.size(); ++i)
            put32(word, longsAt + (3 + i) * 4, static_cast<std::uint32_t>(ccp[i]));

    std::string cps;
    std::string pcds;
    std::uint32_t cp = 0;
    for (int r = 0; r < layout.repeat; ++r) {
        for (std::size_t i = 0; i < layout.pieces.size(); ++i) {
            cps += le32(cp);
            cp += static_cast<std::uint32_t>(layout.pieces[i].characters());
            pcds += std::string(2, '\0') + le32(fcs[i]) + std::string(2, '\0');
        }
    }
    cps += le32(cp);
    if (!layout.cps.empty()) {
        cps.clear();
        for (const std::uint32_t value : layout.cps)
            cps += le32(value);
    }
    const std::string plcPcd = cps + pcds;
    std::string table =
        layout.clxPrefix + "\x02" + le32(static_cast<std::uint32_t>(plcPcd.size())) + plcPcd;
    put32(word, pairsAt + 33 * 8, 0);
    put32(word, pairsAt + 33 * 8 + 4, static_cast<std::uint32_t>(table.size()) - layout.clxCut);
    if (!layout.chpxBins.empty()) {
        put32(word, pairsAt + 12 * 8, static_cast<std::uint32_t>(table.size()));
        put32(word, pairsAt + 12 * 8 + 4, static_cast<std::uint32_t>(layout.chpxBins.size()));
        table += layout.chpxBins;
    }
    table.resize(table.size() - layout.tableCut);
    if (!layout.chpxPage.empty()) {
        word.resize(kPage * 512, '\0');
        word += layout.chpxPage;
    }
    const std::string tableName = !layout.tableName.empty() ? layout.tableName
                                  : (layout.flags & 0x0200) ? "1Table"
                                                            : "0Table";
    return compoundFile({{layout.wordName, word}, {tableName, table}});
}

// A Word 6 or 95 document built byte by byte: the file information block of those versions,
// the 8-bit text from kTextAt on and, for a complex file, a piece table after it in the same
// stream; the pieces' bytes are in the document's code page.
struct Word6Layout
{
    std::vector<std::string> pieces;
    bool complex = true;            // false: the pieces' bytes lie as one text, with no piece table
    std::vector<std::size_t> order; // the order the piece table lists the pieces in; empty: as laid
    std::array<std::int32_t, 8> ccp{}; // all zero: every character is body text
    std::uint16_t ident = 0xA5DC;
    std::uint16_t nFib = 0x0068; // Word 95; Word 6 wrote 0x0065
    std::uint16_t lid = 0x0419;  // Russian: Windows-1251
    std::uint16_t flags = 0;     // the complex bit is set from complex
    std::string chpxPage;        // a 512-byte character property page, at kPage
    std::string chpxBins;        // its bin table, after the text
    std::uint32_t clxMove = 0;   // moves where the block says the piece table lies
    bool staleClx = false;       // a piece table over nothing, though the file is not complex
    std::string wordName = "WordDocument";
};

inline std::string word6File(const Word6Layout& layout)
{
    std::string word(kTextAt, '\0');
    put16(word, 0x00, layout.ident);
    put16(word, 0x02, layout.nFib);
    put16(word, 0x04, 0x6027); // nProduct
    put16(word, 0x06, layout.lid);
    put16(word, 0x0A, layout.flags | (layout.complex ? 0x0004 : 0));
    put16(word, 0x0C, 0x0065); // nFibBack
    std::vector<std::uint32_t> fcs;
    std::int64_t characters = 0;
    const std::int64_t width = (layout.flags & 0x1000) ? 2 : 1; // the Far East versions
    for (const std::string& piece : layout.pieces) {
        fcs.push_back(static_cast<std::uint32_t>(word.size()));
        word += piece;
        characters += static_cast<std::int64_t>(piece.size()) / width;
    }
    put32(word, 0x18, kTextAt);                                 // fcMin
    put32(word, 0x1C, static_cast<std::uint32_t>(word.size())); // fcMac
    std::array<std::int32_t, 8> ccp = layout.ccp;
    if (ccp == std::array<std::int32_t, 8>{})
        ccp[0] = static_cast<std::int32_t>(characters);
    for (std::size_t i = 0; i < ccp.size(); ++i)
        put32(word, 0x34 + 4 * i, static_cast<std::uint32_t>(ccp[i]));
    const auto pair = [&word](std::size_t index, std::size_t fc, std::size_t lcb) {
        put32(word, 0x58 + index * 8, static_cast<std::uint32_t>(fc));
        put32(word, 0x58 + index * 8 + 4, static_cast<std::uint32_t>(lcb));
    };
    if (layout.staleClx) {
        const std::string clx = "\x02" + le32(16) + le32(0) + le32(9999) + std::string(8, '\0');
        pair(33, word.size(), clx.size());
        word += clx;
    }
    if (layout.complex) {
        std::vector<std::size_t> order = layout.order;
        if (order.empty())
            for (std::size_t i = 0; i < layout.pieces.size(); ++i)
                order.push_back(i);
        std::string cps;
        std::string pcds;
        std::uint32_t cp = 0;
        for (const std::size_t i : order) {
            cps += le32(cp);
            cp += static_cast<std::uint32_t>(static_cast<std::int64_t>(layout.pieces[i].size()) /
                                             width);
            pcds += std::string(2, '\0') + le32(fcs[i]) + std::string(2, '\0');
        }
        cps += le32(cp);
        const std::string clx =
            "\x02" + le32(static_cast<std::uint32_t>(cps.size() + pcds.size())) + cps + pcds;
        pair(33, word.size() + layout.clxMove, clx.size());
        word += clx;
    }
    if (!layout.chpxBins.empty()) {
        pair(12, word.size(), layout.chpxBins.size());
        word += layout.chpxBins;
    }
    if (!layout.chpxPage.empty()) {
        word.resize(kPage * 512, '\0');
        word += layout.chpxPage;
    }
    put32(word, 0x20, static_cast<std::uint32_t>(word.size())); // cbMac
    return compoundFile({{layout.wordName, word}});
}

} // namespace documents::test
