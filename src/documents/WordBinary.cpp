#include "documents/WordBinary.h"

#include "documents/CompoundFile.h"
#include "documents/Excel97.h"
#include "documents/PowerPoint97.h"
#include "documents/RtfCodePage.h"
#include "documents/WordText.h"
#include "text/Kernel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

namespace {

// Text is read 32 Ki characters at a time (64 KiB of UTF-16), fewer calls through libgsf, and
// handed on 8 Ki at a time, so progress is told at least every 64 KiB given out.
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::size_t kChunkBytes = 16 * 1024;
constexpr std::int64_t kProgressBytes = 64 * 1024;

[[noreturn]] void damaged(const std::string& detail)
{
    throw DocumentError(reasons::kDamaged, "Word document: " + detail);
}

// The bytes of a stream from an offset on, in order, never past a limit.
class Cursor
{
public:
    Cursor(CompoundStream& stream, std::int64_t offset, std::int64_t limit, const char* what)
        : m_stream(stream), m_position(offset), m_limit(limit), m_what(what)
    {
        if (offset < 0 || limit > stream.size() || offset > limit)
            damaged(std::string(m_what) + " outside its stream");
    }

    std::uint8_t u8() { return *take(1); }
    std::uint16_t u16() { return readLe16(take(2)); }
    std::uint32_t u32() { return readLe32(take(4)); }
    void skip(std::int64_t n)
    {
        if (n < 0 || n > m_limit - m_position)
            damaged(std::string(m_what) + " cut short");
        m_position += n;
    }
    std::int64_t position() const { return m_position; }

private:
    const unsigned char* take(std::size_t n)
    {
        if (static_cast<std::int64_t>(n) > m_limit - m_position)
            damaged(std::string(m_what) + " cut short");
        if (m_position < m_bufferStart ||
            m_position + static_cast<std::int64_t>(n) >
                m_bufferStart + static_cast<std::int64_t>(m_bufferSize)) {
            m_bufferStart = m_position;
            m_bufferSize = static_cast<std::size_t>(
                std::min<std::int64_t>(std::int64_t(m_buffer.size()), m_limit - m_position));
            m_stream.read(m_bufferStart, m_buffer.data(), m_bufferSize);
        }
        const unsigned char* p = m_buffer.data() + (m_position - m_bufferStart);
        m_position += static_cast<std::int64_t>(n);
        return p;
    }

    CompoundStream& m_stream;
    std::int64_t m_position;
    std::int64_t m_limit;
    const char* m_what;
    std::array<unsigned char, 4096> m_buffer{};
    std::int64_t m_bufferStart = 0;
    std::size_t m_bufferSize = 0;
};

// Which characters direct formatting hides or marks deleted, by their offset in the
// WordDocument stream: the bin table of character property pages and one page at a time.
class CharacterRuns
{
public:
    struct Run
    {
        std::uint32_t end; // the offset where the next run begins
        bool skipped;
    };

    // word6: a Word 6 or 95 table, whose page numbers take 2 bytes and whose properties are
    // told by 1-byte codes.
    CharacterRuns(CompoundStream& word, CompoundStream& table, std::uint32_t fc, std::uint32_t lcb,
                  bool word6)
        : m_word(word), m_word6(word6)
    {
        // A bin table this large would describe pages of more text than a file can hold.
        constexpr std::uint32_t kMaxTable = 4 * 1024 * 1024;
        const std::uint32_t entry = word6 ? 6 : 8;
        if (lcb < 4 + entry || (lcb - 4) % entry != 0 || lcb > kMaxTable)
            return;
        const std::uint32_t n = (lcb - 4) / entry;
        Cursor cursor(table, fc, std::int64_t(fc) + lcb, "character bin table");
        m_offsets.resize(n + 1);
        for (auto& offset : m_offsets)
            offset = cursor.u32();
        m_pages.resize(n);
        for (auto& page : m_pages)
            page = word6 ? cursor.u16() : cursor.u32() & 0x3FFFFF;
        if (!std::is_sorted(m_offsets.begin(), m_offsets.end()))
            damaged("character bin table out of order");
    }

    Run at(std::uint32_t fc)
    {
        constexpr std::uint32_t kEnd = 0xFFFFFFFF;
        if (m_pages.empty())
            return {kEnd, false};
        const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), fc);
        if (next == m_offsets.begin())
            return {m_offsets.front(), false};
        if (next == m_offsets.end())
            return {kEnd, false};
        const std::uint32_t binEnd = *next;
        load(m_pages[static_cast<std::size_t>(next - m_offsets.begin() - 1)]);

        const unsigned runs = m_page[511];
        if (runs == 0 || (runs + 1) * 4 + runs > 511)
            damaged("character property page");
        auto offsetOf = [&](unsigned j) { return readLe32(&m_page[4 * j]); };
        if (fc < offsetOf(0))
            return {std::min(offsetOf(0), binEnd), false};
        for (unsigned j = 0; j < runs; ++j) {
            if (offsetOf(j) <= fc && fc < offsetOf(j + 1)) {
                const unsigned word = m_page[(runs + 1) * 4 + j];
                return {std::min(offsetOf(j + 1), binEnd), word != 0 && hides(word * 2)};
            }
        }
        return {binEnd, false};
    }

private:
    void load(std::uint32_t page)
    {
        if (page == m_loaded)
            return;
        const std::int64_t offset = std::int64_t(page) * 512;
        if (offset + 512 > m_word.size())
            damaged("character property page past the stream's end");
        m_word.read(offset, m_page.data(), m_page.size());
        m_loaded = page;
    }

    // A property's code and its operand's size, read at p, which moves past them; nothing where
    // the page ends before the operand's size is known.
    struct Property
    {
        unsigned code;
        unsigned size;
    };

    // Word 97's 2-byte codes carry their operand's size in their top three bits.
    std::optional<Property> property(unsigned& p, unsigned end) const
    {
        if (p + 2 > end)
            return std::nullopt;
        const std::uint16_t code = readLe16(&m_page[p]);
        p += 2;
        switch (code >> 13) {
        case 0:
        case 1:
            return Property{code, 1};
        case 2:
        case 4:
        case 5:
            return Property{code, 2};
        case 3:
            return Property{code, 4};
        case 7:
            return Property{code, 3};
        default: // a length byte, then the operand
            if (p >= end)
                return std::nullopt;
            return Property{code, 1u + m_page[p]};
        }
    }

    // Word 6's 1-byte codes have their operands' sizes in a table.
    std::optional<Property> propertyWord6(unsigned& p, unsigned end) const
    {
        const unsigned code = m_page[p++];
        const unsigned size = kWord6OperandSize[code];
        if (size == kVariable) {
            if (p >= end)
                return std::nullopt;
            return Property{code, 1u + m_page[p]};
        }
        if (size == kVariable2) {
            if (p + 2 > end)
                return std::nullopt;
            return Property{code, 2u + readLe16(&m_page[p])};
        }
        return Property{code, size};
    }

    // Whether the properties at that place in the page hide the run or mark it deleted.
    bool hides(unsigned at) const
    {
        if (at >= 511)
            return false;
        const unsigned end = std::min(at + 1 + m_page[at], 511u);
        const unsigned hiddenCode = m_word6 ? 92 : 0x083C;
        const unsigned deletedCode = m_word6 ? 65 : 0x0800;
        bool hidden = false;
        bool deleted = false;
        for (unsigned p = at + 1; p < end;) {
            const std::optional<Property> found =
                m_word6 ? propertyWord6(p, end) : property(p, end);
            if (!found || p + found->size > end)
                break;
            // 0x81 means "the opposite of the style": the style is taken not to hide.
            const bool on = found->size > 0 && (m_page[p] == 1 || m_page[p] == 0x81);
            if (found->code == hiddenCode)
                hidden = on;
            else if (found->code == deletedCode)
                deleted = on;
            p += found->size;
        }
        return hidden || deleted;
    }

    static constexpr std::uint8_t kVariable = 0xFF;  // a length byte, then the operand
    static constexpr std::uint8_t kVariable2 = 0xFE; // a 2-byte length, then the operand
    // Word 6's property codes by the size of their operand, each row a size and its codes (single
    // ones and ranges); a code no row holds has a length byte before its operand.
    struct CodesOfSize
    {
        std::uint8_t size;
        std::string_view codes;
    };
    static constexpr CodesOfSize kWord6Sizes[] = {
        {0, "0 52 83 163"},
        {1, "4-11 13-14 24-25 29 37 44 50-51 65-67 71 75 85-92 94 98 100 102 104 117-119 131-132 "
            "138-139 142-143 146-147 150-153 158-159 162 185-186"},
        {2, "2 16-19 21-22 26-28 30-36 38-43 45-49 69 72 80 93 96-97 99 101 107 109-112 121-124 "
            "140-141 144-145 148-149 154-157 160-161 164-171 182-184 189 195 197-198"},
        {3, "73 95 136-137"},
        {4, "20 70 192 194 196 200"},
        {5, "193 199"},
        {12, "187"},
        {kVariable2, "190"},
    };
    static constexpr std::array<std::uint8_t, 256> kWord6OperandSize = [] {
        std::array<std::uint8_t, 256> size{};
        size.fill(kVariable);
        for (const CodesOfSize& row : kWord6Sizes) {
            unsigned from = 0;
            unsigned number = 0;
            bool digits = false;
            bool range = false;
            for (std::size_t i = 0; i <= row.codes.size(); ++i) {
                const char c = i < row.codes.size() ? row.codes[i] : ' ';
                if (c >= '0' && c <= '9') {
                    number = number * 10 + unsigned(c - '0');
                    digits = true;
                } else if (c == '-') {
                    from = number;
                    number = 0;
                    digits = false;
                    range = true;
                } else if (digits) {
                    for (unsigned code = range ? from : number; code <= number; ++code)
                        size[code] = row.size;
                    number = 0;
                    digits = false;
                    range = false;
                }
            }
        }
        return size;
    }();

    CompoundStream& m_word;
    bool m_word6;
    std::vector<std::uint32_t> m_offsets;
    std::vector<std::uint32_t> m_pages;
    std::array<unsigned char, 512> m_page{};
    std::uint32_t m_loaded = 0xFFFFFFFF;
};

// The characters of an 8-bit piece: Windows-1252's letters and punctuation at 0x80..0x9F, the
// byte's own value elsewhere.
constexpr std::array<char16_t, 32> kEightBitHigh = {
    0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};

// Gives the document's characters to the sink as UTF-16, in the stretches between the control
// characters (below U+0020) that are no text or stand for another character. Letters,
// punctuation and surrogates, nearly all of any text, go on as they lie.
class TextOut
{
public:
    explicit TextOut(TextSink& sink) : m_sink(sink) {}

    // A run of characters in this machine's byte order. Breaks and hyphens are rewritten in
    // place, so a paragraph's end does not end the stretch.
    void units(char16_t* p, std::size_t n, bool skipped)
    {
        std::size_t i = 0;
        while (i < n) {
            const bool shown = !skipped && m_inCode == 0 && m_deeper == 0;
            const std::size_t start = i;
            for (;;) {
                // Text that is not shown is searched for field marks alone.
                const std::size_t at = i + (shown ? rewriteBreaksToNextControl16(p + i, n - i)
                                                  : text::findControl16(p + i, n - i));
                if (at == n) {
                    if (shown)
                        give(p + start, n - start);
                    return;
                }
                const char16_t u = p[at];
                i = at + 1;
                if (shown) {
                    const char16_t text = textOf(u);
                    if (text != 0) {
                        p[at] = text;
                        continue;
                    }
                    give(p + start, at - start);
                }
                field(u);
                break;
            }
        }
    }

    // Bytes of UTF-16 given out so far.
    std::int64_t produced() const { return m_givenOut * 2; }

    void finish()
    {
        if (m_high != 0)
            m_sink.textUtf16(u"\uFFFD"); // a high surrogate that ended the text, alone
        m_high = 0;
    }

private:
    static constexpr std::size_t kMaxNesting = 4096;

    // The character a control character stands for in the text, or 0 for none. Paragraph,
    // line, page, column and cell ends have become line feeds already, and tabs stay.
    static char16_t textOf(char16_t u)
    {
        switch (u) {
        case 0x1E: // non-breaking hyphen
            return u'\u2011';
        case 0x1F: // optional hyphen: a soft hyphen, a character as in a text file
            return u'\u00AD';
        default:
            // Field marks, pictures, drawn objects, note and comment marks and the rest: marks
            // of the layout, not characters anyone reads or translates.
            return 0;
        }
    }

    // Follows the field marks: a field's code is left out, its result is text.
    void field(char16_t u)
    {
        switch (u) {
        case 0x13: // field begin: its code follows
            if (m_fields.size() < kMaxNesting) {
                m_fields.push_back(true);
                ++m_inCode;
            } else {
                ++m_deeper;
            }
            break;
        case 0x14: // field separator: its result follows
            if (m_deeper == 0 && !m_fields.empty() && m_fields.back()) {
                m_fields.back() = false;
                --m_inCode;
            }
            break;
        case 0x15: // field end
            if (m_deeper > 0) {
                --m_deeper;
            } else if (!m_fields.empty()) {
                m_inCode -= m_fields.back() ? 1 : 0;
                m_fields.pop_back();
            }
            break;
        default:
            break;
        }
    }

    // The text never ends in a high surrogate: one that ends a stretch waits for what follows
    // it, which may be its low half or the end of the text.
    void give(const char16_t* p, std::size_t n)
    {
        if (n == 0)
            return;
        if (m_high != 0) {
            const char16_t high = m_high;
            m_high = 0;
            m_sink.textUtf16(std::u16string_view(&high, 1));
        }
        if ((p[n - 1] & 0xFC00) == 0xD800)
            m_high = p[--n];
        m_givenOut += static_cast<std::int64_t>(n);
        if (n > 0)
            m_sink.textUtf16(std::u16string_view(p, n));
    }

    TextSink& m_sink;
    std::int64_t m_givenOut = 0; // units
    std::vector<bool> m_fields;  // for each open field: whether its code is still being read
    std::size_t m_inCode = 0;    // open fields still in their code
    std::size_t m_deeper = 0;    // fields nested past kMaxNesting, all taken as code
    char16_t m_high = 0;         // a high surrogate held back from the end of a stretch
};

struct Fib
{
    bool whichTable = false;
    std::int64_t ccp[8] = {}; // text, footnotes, headers, macros, comments, endnotes, boxes,
                              // header boxes: the stories in the order their characters lie
    std::uint32_t fcClx = 0, lcbClx = 0;
    std::uint32_t fcBteChpx = 0, lcbBteChpx = 0;
    // Word 6 and 95: one stream, 8-bit text in the page of the document's language (16-bit in
    // the Far East versions), and a text saved whole (not complex) lying from fcMin on.
    bool word6 = false;
    bool complex = true;
    bool wide = false; // the Far East versions' text, in 16-bit units

    std::uint32_t fcMin = 0;
    int codePage = 1252;
};

// The ANSI code page of a Windows language, for the text of a Word 6 or 95 document that
// names it.
int pageOfLanguage(std::uint16_t lid)
{
    switch (lid & 0x3FF) {
    case 0x02: // Bulgarian
    case 0x19: // Russian
    case 0x22: // Ukrainian
    case 0x23: // Belarusian
    case 0x2F: // Macedonian
    case 0x3F: // Kazakh
    case 0x40: // Kyrgyz
    case 0x44: // Tatar
    case 0x50: // Mongolian
        return 1251;
    case 0x1A: // Croatian, Serbian, Bosnian: Cyrillic in some of its variants
        return lid == 0x0C1A || lid == 0x1C1A || lid == 0x201A ? 1251 : 1250;
    case 0x05: // Czech
    case 0x0E: // Hungarian
    case 0x15: // Polish
    case 0x18: // Romanian
    case 0x1B: // Slovak
    case 0x1C: // Albanian
    case 0x24: // Slovenian
        return 1250;
    case 0x08:
        return 1253;
    case 0x1F: // Turkish
    case 0x2C: // Azerbaijani
    case 0x43: // Uzbek
        return 1254;
    case 0x0D:
        return 1255;
    case 0x01: // Arabic
    case 0x20: // Urdu
    case 0x29: // Farsi
        return 1256;
    case 0x25: // Estonian
    case 0x26: // Latvian
    case 0x27: // Lithuanian
        return 1257;
    case 0x2A:
        return 1258;
    case 0x1E:
        return 874;
    case 0x11:
        return 932;
    case 0x04: // Chinese: simplified where it is spoken so, traditional elsewhere
        return lid == 0x0804 || lid == 0x1004 ? 936 : 950;
    case 0x12:
        return 949;
    default:
        return 1252;
    }
}

// The character counts of the stories, which every version lists in the same order.
void readCounts(Cursor& cursor, Fib& fib)
{
    for (auto& ccp : fib.ccp) {
        const auto value = static_cast<std::int32_t>(cursor.u32());
        if (value < 0)
            damaged("a negative character count");
        ccp = value;
    }
}

// The character properties' bin table and the piece table, the 13th and the 34th of the pairs
// of table offsets and sizes that begin at pairsStart in every version.
void readTables(Cursor& cursor, std::int64_t pairsStart, Fib& fib)
{
    cursor.skip(pairsStart + 12 * 8 - cursor.position());
    fib.fcBteChpx = cursor.u32();
    fib.lcbBteChpx = cursor.u32();
    cursor.skip(pairsStart + 33 * 8 - cursor.position());
    fib.fcClx = cursor.u32();
    fib.lcbClx = cursor.u32();
}

// Word 6 and 95 (nFib 101 to 105 as they were written) lay their block out in fixed places:
// the character counts from 0x34, the pairs of table offsets and sizes from 0x58.
Fib readWord6Fib(Cursor& cursor, std::uint16_t lid, std::uint16_t flags)
{
    Fib fib;
    fib.word6 = true;
    fib.wide = (flags & 0x1000) != 0;
    cursor.skip(0x14 - cursor.position());
    const std::uint16_t chse = cursor.u16();
    cursor.skip(0x18 - cursor.position());
    fib.fcMin = cursor.u32();
    fib.codePage = chse == 256 ? 10000 : pageOfLanguage(lid);
    cursor.skip(0x34 - cursor.position());
    readCounts(cursor, fib);
    readTables(cursor, 0x58, fib);
    // A file saved whole may still hold a piece table, out of date: it counts only when the
    // flags say the last save was a fast one.
    fib.complex = (flags & 0x0004) != 0 && fib.lcbClx > 0;
    return fib;
}

Fib readFib(CompoundStream& word)
{
    Cursor cursor(word, 0, word.size(), "file information block");
    Fib fib;
    const std::uint16_t ident = cursor.u16();
    if (ident != 0xA5EC && ident != 0xA5DC)
        damaged("not a Word file information block");
    const std::uint16_t nFib = cursor.u16();
    cursor.skip(2);
    const std::uint16_t lid = cursor.u16();
    cursor.skip(2);
    const std::uint16_t flags = cursor.u16();
    if (flags & 0x0100)
        throw DocumentError(reasons::kEncrypted, "Word document: encrypted");
    // Word 6 was the first to write compound files: an older block here is no Word's.
    if (nFib < 101)
        throw DocumentError(reasons::kUnreadable, "Word document: older than Word 6");
    if (nFib < 0x00C0)
        return readWord6Fib(cursor, lid, flags);
    fib.whichTable = (flags & 0x0200) != 0;

    cursor.skip(0x20 - cursor.position());
    cursor.skip(std::int64_t(cursor.u16()) * 2);
    const std::uint16_t longs = cursor.u16();
    if (longs < 11)
        damaged("too few counts in the file information block");
    const std::int64_t longsStart = cursor.position();
    cursor.skip(3 * 4);
    readCounts(cursor, fib);
    cursor.skip(longsStart + longs * 4 - cursor.position());
    const std::uint16_t pairs = cursor.u16();
    if (pairs < 34)
        damaged("too few tables in the file information block");
    readTables(cursor, cursor.position(), fib);
    return fib;
}

class WordReader
{
public:
    WordReader(CompoundFile& file, std::int64_t fileSize, TextSink& sink)
        : m_file(file), m_fileSize(fileSize), m_sink(sink), m_out(sink)
    {
    }

    void run()
    {
        CompoundStream word = m_file.open("WordDocument");
        const Fib fib = readFib(word);
        // Word 6 and 95 keep their tables in the text's own stream.
        std::optional<CompoundStream> tableStream;
        if (!fib.word6) {
            const std::string tableName = fib.whichTable ? "1Table" : "0Table";
            if (!m_file.has(tableName))
                damaged("no " + tableName + " stream");
            tableStream.emplace(m_file.open(tableName));
        } else {
            usePage(fib.codePage);
        }
        CompoundStream& table = tableStream ? *tableStream : word;
        CharacterRuns runs(word, table, fib.fcBteChpx, fib.lcbBteChpx, fib.word6);

        std::int64_t total = 0;
        for (const std::int64_t ccp : fib.ccp)
            total += ccp;
        const std::int64_t commentsStart = fib.ccp[0] + fib.ccp[1] + fib.ccp[2] + fib.ccp[3];
        const std::int64_t commentsEnd = commentsStart + fib.ccp[4];
        // Comments are left out; what lies past the last story is not text.
        const auto stories = [&](std::int64_t fc, int width, std::int64_t start, std::int64_t end) {
            if (fc + (end - start) * width > word.size())
                damaged("a piece past the end of the text stream");
            piece(word, runs, fc, width, start, start, std::min({end, commentsStart, total}));
            piece(word, runs, fc, width, start, std::max(start, commentsEnd), std::min(end, total));
        };

        if (fib.word6 && !fib.complex) {
            report();
            stories(fib.fcMin, fib.wide ? 2 : 1, 0, total);
            m_out.finish();
            m_sink.progress(m_fileSize, m_fileSize);
            return;
        }

        if (std::int64_t(fib.fcClx) + fib.lcbClx > table.size())
            damaged("piece table past the end of its stream");
        Cursor clx(table, fib.fcClx, std::int64_t(fib.fcClx) + fib.lcbClx, "piece table");
        std::uint32_t lcb = 0;
        for (;;) {
            const std::uint8_t type = clx.u8();
            if (type == 1) {
                clx.skip(static_cast<std::int16_t>(clx.u16()));
            } else if (type == 2) {
                lcb = clx.u32();
                break;
            } else {
                damaged("piece table of an unknown kind");
            }
        }
        if (lcb < 16 || (lcb - 4) % 12 != 0 || lcb > std::int64_t(fib.lcbClx))
            damaged("piece table of a wrong size");
        const std::int64_t pieces = (lcb - 4) / 12;
        const std::int64_t cpsAt = clx.position();
        Cursor cps(table, cpsAt, cpsAt + 4 * (pieces + 1), "piece table");
        Cursor pcds(table, cpsAt + 4 * (pieces + 1), cpsAt + lcb, "piece table");
        clx.skip(lcb);

        report();
        std::int64_t start = cps.u32();
        for (std::int64_t i = 0; i < pieces; ++i) {
            const std::int64_t end = cps.u32();
            pcds.skip(2);
            const std::uint32_t fcRaw = pcds.u32();
            pcds.skip(2);
            if (end < start)
                damaged("piece table out of order");
            // Word 6 and 95 pieces are text where they lie, 8-bit but in the Far East versions.
            const bool compressed = fib.word6 ? !fib.wide : (fcRaw & 0x40000000) != 0;
            const std::int64_t fc = fib.word6    ? fcRaw
                                    : compressed ? (fcRaw & 0x3FFFFFFF) / 2
                                                 : (fcRaw & 0x3FFFFFFF);
            stories(fc, compressed ? 1 : 2, start, end);
            start = end;
            report();
        }
        m_out.finish();
        m_sink.progress(m_fileSize, m_fileSize);
    }

private:
    // The characters [from, to) of a piece that begins with character pieceStart at fc.
    void piece(CompoundStream& word, CharacterRuns& runs, std::int64_t fc, int width,
               std::int64_t pieceStart, std::int64_t from, std::int64_t to)
    {
        std::int64_t at = fc + (from - pieceStart) * width;
        std::int64_t left = std::max<std::int64_t>(0, to - from);
        std::int64_t buffered = 0; // characters read ahead, from the start of m_read
        std::int64_t used = 0;
        CharacterRuns::Run run{0, false};
        while (left > 0) {
            if (used == buffered) {
                buffered = std::min<std::int64_t>(left, kReadBytes / 2);
                read(word, at, width, static_cast<std::size_t>(buffered));
                used = 0;
            }
            const std::int64_t count = std::min<std::int64_t>(buffered - used, kChunkBytes / 2);
            char16_t* chunk = m_read.data() + used;
            for (std::int64_t k = 0; k < count;) {
                const std::int64_t position = at + k * width;
                if (position >= run.end)
                    run = runs.at(static_cast<std::uint32_t>(position));
                const std::int64_t span =
                    std::min(count - k, (std::int64_t(run.end) - position + width - 1) / width);
                m_out.units(chunk + k, static_cast<std::size_t>(span), run.skipped);
                k += span;
            }
            at += count * width;
            left -= count;
            used += count;
            report();
        }
    }

    // Reads n characters at offset into m_read as UTF-16 in this machine's byte order.
    void read(CompoundStream& word, std::int64_t offset, int width, std::size_t n)
    {
        auto* bytes = reinterpret_cast<unsigned char*>(m_read.data());
        if (width == 2) {
            word.read(offset, bytes, n * 2);
            if constexpr (std::endian::native == std::endian::big) {
                for (std::size_t i = 0; i < n; ++i)
                    m_read[i] = static_cast<char16_t>(readLe16(bytes + 2 * i));
            }
            return;
        }
        if (m_page) {
            readInPage(word, offset, n);
            return;
        }
        word.read(offset, m_bytes.data(), n);
        widenEightBit(m_bytes.data(), n, m_read.data(), kEightBitHigh);
    }

    void usePage(int page)
    {
        m_page = std::make_unique<rtf::CodePage>(rtf::supportedPage(page));
        for (unsigned b = 0; b < 256; ++b) {
            const char32_t c = m_page->single(static_cast<unsigned char>(b));
            m_pageUnits[b] = c == rtf::kLeadByte ? 0
                             : c < 0x10000       ? static_cast<char16_t>(c)
                                                 : 0xFFFD;
        }
    }

    // n bytes of text in the document's page as as many units: a character of two bytes is
    // its unit and a mark the text leaves out (U+0001), so a unit stays where its byte lies and
    // the properties of the bytes still fall on their characters.
    void readInPage(CompoundStream& word, std::int64_t offset, std::size_t n)
    {
        // One byte more where the stream has it: the second half of a character cut by the end.
        const std::size_t more = offset + static_cast<std::int64_t>(n) < word.size() ? 1 : 0;
        word.read(offset, m_bytes.data(), n + more);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char byte = m_bytes[i];
            const char16_t unit = m_pageUnits[byte];
            if (unit != 0 || byte == 0) {
                m_read[i] = unit;
                continue;
            }
            if (i + 1 < n + more) {
                const char32_t c = m_page->sequence(&m_bytes[i], 2);
                m_read[i] = c < 0x10000 && c != rtf::kLeadByte ? static_cast<char16_t>(c) : 0xFFFD;
                if (i + 1 < n)
                    m_read[++i] = 0x0001;
            } else {
                m_read[i] = 0xFFFD;
            }
        }
    }

    // Progress at least every 64 KiB read or given out.
    void report()
    {
        const std::int64_t read = m_file.bytesRead();
        const std::int64_t produced = m_out.produced();
        if (m_reported >= 0 && read - m_reported < kProgressBytes &&
            produced - m_producedAtReport < kProgressBytes)
            return;
        m_reported = read;
        m_producedAtReport = produced;
        m_sink.progress(std::min(read, m_fileSize), m_fileSize);
    }

    CompoundFile& m_file;
    std::int64_t m_fileSize;
    TextSink& m_sink;
    TextOut m_out;
    std::int64_t m_reported = -1;
    std::int64_t m_producedAtReport = 0;
    // Page-aligned, as the system's cache is: a copy out of it into memory aligned otherwise
    // takes longer.
    struct alignas(4096) ReadBuffer
    {
        std::array<char16_t, kReadBytes / 2> units;
        std::array<unsigned char, kReadBytes / 2 + 1> bytes; // 8-bit text, and a byte more
    };
    std::unique_ptr<ReadBuffer> m_buffer = std::make_unique<ReadBuffer>();
    std::array<char16_t, kReadBytes / 2>& m_read = m_buffer->units;
    std::array<unsigned char, kReadBytes / 2 + 1>& m_bytes = m_buffer->bytes;
    // The page of Word 6 and 95 text, and each byte's unit in it (0 for a byte that starts a
    // character of two).
    std::unique_ptr<rtf::CodePage> m_page;
    std::array<char16_t, 256> m_pageUnits{};
};

} // namespace

void readCompoundFile(Input& input, TextSink& sink)
{
    if (input.size() < 0)
        throw DocumentError(reasons::kNeedsFile, "a compound file is read at offsets");
    const std::int64_t size = input.size();
    sink.progress(0, size);
    CompoundFile file(input, [&](std::int64_t read) { sink.progress(std::min(read, size), size); });
    if (file.has("EncryptionInfo") && file.has("EncryptedPackage"))
        throw DocumentError(reasons::kEncrypted, "an encrypted Office Open XML document");
    if (file.has("WordDocument"))
        return WordReader(file, input.size(), sink).run();
    if (holdsWorkbook(file))
        return readWorkbook(file, input.size(), sink);
    if (holdsPresentation(file))
        return readPresentation(file, input.size(), sink);
    throw NotADocument("a compound file without a Word document, a workbook or a presentation");
}

} // namespace documents
