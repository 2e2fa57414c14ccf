#pragma once

#include "documents/WordBuilder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace documents::test {

// A workbook stream built record by record, as Excel 97-2003 writes one (BIFF8).
inline std::string le16s(std::uint32_t value)
{
    std::string out(2, '\0');
    put16(out, 0, value);
    return out;
}

inline std::string biffRecord(std::uint16_t type, const std::string& body)
{
    return le16s(type) + le16s(static_cast<std::uint32_t>(body.size())) + body;
}

// The characters of a string as BIFF8 keeps them: one byte each when every one is below
// U+0100, two otherwise; and the flags byte that says which.
struct BiffChars
{
    std::string bytes;
    bool wide = false;
};

inline BiffChars biffChars(std::u16string_view text)
{
    BiffChars out;
    out.wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
    out.bytes = out.wide ? utf16(text) : std::string(text.begin(), text.end());
    return out;
}

// An XLUnicodeString: its length, its flags, its characters.
inline std::string biffString(std::u16string_view text)
{
    const BiffChars chars = biffChars(text);
    return le16s(static_cast<std::uint32_t>(text.size())) + std::string(1, chars.wide ? 1 : 0) +
           chars.bytes;
}

inline std::string biffBof(std::uint16_t type = 0x0005, std::uint16_t version = 0x0600)
{
    return biffRecord(0x0809, le16s(version) + le16s(type) + std::string(12, '\0'));
}

inline std::string biffEof()
{
    return biffRecord(0x000A, "");
}

inline std::string biffCell(std::uint16_t row, std::uint16_t column)
{
    return le16s(row) + le16s(column) + le16s(0x000F);
}

inline std::string labelSst(std::uint16_t row, std::uint16_t column, std::uint32_t index)
{
    return biffRecord(0x00FD, biffCell(row, column) + le32(index));
}

inline std::string label(std::uint16_t row, std::uint16_t column, std::u16string_view text)
{
    return biffRecord(0x0204, biffCell(row, column) + biffString(text));
}

inline std::string number(std::uint16_t row, std::uint16_t column)
{
    return biffRecord(0x0203, biffCell(row, column) + std::string("\0\0\0\0\0\0\x29\x40", 8));
}

// A formula cell whose cached result is text (the STRING record after it holds the text) or a
// number.
inline std::string formula(std::uint16_t row, std::uint16_t column, bool textResult)
{
    const std::string value = textResult ? std::string("\0\0\0\0\0\0\xFF\xFF", 8)
                                         : std::string("\0\0\0\0\0\0\xF0\x3F", 8);
    // The code: a reference to A1 (ptgRef).
    const std::string code = std::string("\x24\x00\x00\x00\xC0", 5);
    return biffRecord(0x0006, biffCell(row, column) + value + std::string(6, '\0') +
                                  le16s(static_cast<std::uint32_t>(code.size())) + code);
}

// A shared string table of these strings, its records no longer than limit bytes: a string
// that does not fit goes on in CONTINUE records, each that carries characters on starting
// with their flags byte, as Excel writes them.
inline std::string sst(const std::vector<std::u16string>& strings, std::uint32_t uses,
                       std::size_t limit = 8224)
{
    std::vector<std::string> records{le32(uses) + le32(static_cast<std::uint32_t>(strings.size()))};
    for (const std::u16string& text : strings) {
        const BiffChars chars = biffChars(text);
        const std::string header =
            le16s(static_cast<std::uint32_t>(text.size())) + std::string(1, chars.wide ? 1 : 0);
        if (records.back().size() + header.size() + (chars.wide ? 2 : 1) > limit)
            records.emplace_back();
        records.back() += header;
        const std::size_t width = chars.wide ? 2 : 1;
        for (std::size_t at = 0; at < chars.bytes.size();) {
            std::size_t room = (limit - records.back().size()) / width * width;
            if (room == 0) {
                records.emplace_back(1, chars.wide ? 1 : 0);
                continue;
            }
            const std::size_t n = std::min(room, chars.bytes.size() - at);
            records.back() += chars.bytes.substr(at, n);
            at += n;
        }
    }
    std::string out = biffRecord(0x00FC, records.front());
    for (std::size_t i = 1; i < records.size(); ++i)
        out += biffRecord(0x003C, records[i]);
    return out;
}

// A whole workbook: its globals (a sheet list whose offsets say where each sheet begins, the
// shared strings when given), then the sheets' cell records.
inline std::string workbookOfSheets(const std::string& sharedStrings,
                                    const std::vector<std::string>& sheets)
{
    const auto boundSheet = [](std::uint32_t at) {
        return biffRecord(0x0085,
                          le32(at) + std::string(2, '\0') + std::string("\x05\x00Sheet", 7));
    };
    std::string globals = biffBof() + biffRecord(0x0042, le16s(1200));
    const std::size_t listAt = globals.size();
    for (std::size_t i = 0; i < sheets.size(); ++i)
        globals += boundSheet(0);
    globals += sharedStrings + biffEof();
    std::string out = globals;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        put32(out, listAt + i * boundSheet(0).size() + 4, static_cast<std::uint32_t>(out.size()));
        out += biffBof(0x0010) + sheets[i] + biffEof();
    }
    return out;
}

inline std::string workbookStream(const std::string& sharedStrings, const std::string& cells)
{
    return workbookOfSheets(sharedStrings, {cells});
}

inline std::string workbookFile(const std::string& stream, const std::string& name = "Workbook")
{
    return compoundFile({{name, stream}});
}

} // namespace documents::test
