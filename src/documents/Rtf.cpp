#include "documents/Rtf.h"

#include "documents/Characters.h"
#include "documents/RtfCodePage.h"
#include "documents/RtfText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace documents {

namespace {

using rtf::CodePage;
using rtf::kLeadByte;
using rtf::kReplacement;

constexpr std::size_t kBlockSize = 16 * 1024;
// Zeros after the bytes read, so the quick path may look a few bytes ahead without a bound
// check: a zero ends every run, escape and word there, and the long way takes over.
constexpr std::size_t kBlockPadding = 64;
// A block gives at most three bytes of text for each of its bytes, so with text flushed before
// every read the sink hears of progress well within every 64 KiB.
constexpr std::size_t kTextSize = 16 * 1024;
// Room the quick path keeps before each step: a short run copied whole, or one character
// written as four bytes.
constexpr std::size_t kShortRun = 32;
constexpr std::size_t kTextPadding = 2 * kShortRun;
// Real documents nest a few dozen groups; deeper ones are skipped whole, their text with them.
constexpr std::size_t kMaxDepth = 1024;
constexpr std::size_t kMaxWordLength = 32;
constexpr int kMaxDigits = 10;
constexpr std::size_t kMaxFonts = 4096;
constexpr std::int64_t kMaxFallback = 255;

enum class Action : std::uint8_t {
    Newline,
    Char,
    SkipDest,
    TextDest,
    NoteDest,
    FontTable,
    Object,
    Restore,
    Font,
    DefaultFont,
    FontCharset,
    FontPage,
    DocumentPage,
    Hidden,
    Deleted,
    Plain,
    FallbackSize,
    Unicode,
    Binary,
};

struct Word
{
    std::string_view name;
    Action action;
    std::int32_t arg;
};

// The control words that change the text. Any other is formatting and ignored, or, after \*
// and unless it is one of the formatting words below, an optional destination whose content
// is skipped.
constexpr Word kWords[] = {
    {"par", Action::Newline, 0},
    {"line", Action::Newline, 0},
    {"sect", Action::Newline, 0},
    {"page", Action::Newline, 0},
    {"column", Action::Newline, 0},
    {"cell", Action::Newline, 0},
    {"row", Action::Newline, 0},
    {"nestcell", Action::Newline, 0},
    {"nestrow", Action::Newline, 0},
    {"softline", Action::Newline, 0},
    {"softpage", Action::Newline, 0},
    {"softcol", Action::Newline, 0},
    {"tab", Action::Char, 0x09},
    {"emdash", Action::Char, 0x2014},
    {"endash", Action::Char, 0x2013},
    {"emspace", Action::Char, 0x2003},
    {"enspace", Action::Char, 0x2002},
    {"qmspace", Action::Char, 0x2005},
    {"bullet", Action::Char, 0x2022},
    {"lquote", Action::Char, 0x2018},
    {"rquote", Action::Char, 0x2019},
    {"ldblquote", Action::Char, 0x201C},
    {"rdblquote", Action::Char, 0x201D},
    {"zwj", Action::Char, 0x200D},
    {"zwnj", Action::Char, 0x200C},
    // Tables of the document, pictures, metadata, list labels, field codes, comments, index
    // and contents entries, shape properties and the drawing a shape repeats its text in.
    {"colortbl", Action::SkipDest, 0},
    {"stylesheet", Action::SkipDest, 0},
    {"info", Action::SkipDest, 0},
    {"pict", Action::SkipDest, 0},
    {"nonshppict", Action::SkipDest, 0},
    {"themedata", Action::SkipDest, 0},
    {"colorschememapping", Action::SkipDest, 0},
    {"datastore", Action::SkipDest, 0},
    {"latentstyles", Action::SkipDest, 0},
    {"listtable", Action::SkipDest, 0},
    {"listoverridetable", Action::SkipDest, 0},
    {"revtbl", Action::SkipDest, 0},
    {"rsidtbl", Action::SkipDest, 0},
    {"filetbl", Action::SkipDest, 0},
    {"generator", Action::SkipDest, 0},
    {"xmlnstbl", Action::SkipDest, 0},
    {"pntext", Action::SkipDest, 0},
    {"listtext", Action::SkipDest, 0},
    {"pn", Action::SkipDest, 0},
    {"pntxta", Action::SkipDest, 0},
    {"pntxtb", Action::SkipDest, 0},
    {"fldinst", Action::SkipDest, 0},
    {"annotation", Action::SkipDest, 0},
    {"atnid", Action::SkipDest, 0},
    {"atnauthor", Action::SkipDest, 0},
    {"atndate", Action::SkipDest, 0},
    {"atntime", Action::SkipDest, 0},
    {"atnref", Action::SkipDest, 0},
    {"atnicn", Action::SkipDest, 0},
    {"atnparent", Action::SkipDest, 0},
    {"atrfstart", Action::SkipDest, 0},
    {"atrfend", Action::SkipDest, 0},
    {"xe", Action::SkipDest, 0},
    {"tc", Action::SkipDest, 0},
    {"tcn", Action::SkipDest, 0},
    {"bkmkstart", Action::SkipDest, 0},
    {"bkmkend", Action::SkipDest, 0},
    {"sp", Action::SkipDest, 0},
    {"sn", Action::SkipDest, 0},
    {"sv", Action::SkipDest, 0},
    {"shprslt", Action::SkipDest, 0},
    {"template", Action::SkipDest, 0},
    {"ftnsep", Action::SkipDest, 0},
    {"ftnsepc", Action::SkipDest, 0},
    {"ftncn", Action::SkipDest, 0},
    {"aftnsep", Action::SkipDest, 0},
    {"aftnsepc", Action::SkipDest, 0},
    {"aftncn", Action::SkipDest, 0},
    // Destinations whose text counts, known here so that \* before them does not skip them.
    {"field", Action::TextDest, 0},
    {"fldrslt", Action::TextDest, 0},
    {"shp", Action::TextDest, 0},
    {"shpgrp", Action::TextDest, 0},
    {"shpinst", Action::TextDest, 0},
    {"shptxt", Action::TextDest, 0},
    {"dptxbx", Action::TextDest, 0},
    // Their own paragraphs, though written in the middle of one, or before the body.
    {"footnote", Action::NoteDest, 0},
    {"header", Action::NoteDest, 0},
    {"headerl", Action::NoteDest, 0},
    {"headerr", Action::NoteDest, 0},
    {"headerf", Action::NoteDest, 0},
    {"footer", Action::NoteDest, 0},
    {"footerl", Action::NoteDest, 0},
    {"footerr", Action::NoteDest, 0},
    {"footerf", Action::NoteDest, 0},
    {"fonttbl", Action::FontTable, 0},
    // An object's data and \upr's 8-bit copy are skipped; \result and \ud, inside them, count.
    {"object", Action::Object, 0},
    {"upr", Action::Object, 0},
    {"result", Action::Restore, 0},
    {"ud", Action::Restore, 0},
    {"f", Action::Font, 0},
    {"deff", Action::DefaultFont, 0},
    {"fcharset", Action::FontCharset, 0},
    {"cpg", Action::FontPage, 0},
    {"ansicpg", Action::DocumentPage, 0},
    {"ansi", Action::DocumentPage, 1252},
    {"mac", Action::DocumentPage, 10000},
    {"pc", Action::DocumentPage, 437},
    {"pca", Action::DocumentPage, 850},
    {"v", Action::Hidden, 0},
    {"deleted", Action::Deleted, 0},
    {"plain", Action::Plain, 0},
    {"uc", Action::FallbackSize, 0},
    {"u", Action::Unicode, 0},
    {"bin", Action::Binary, 0},
};

// Formatting words (of characters, paragraphs, sections, tables and styles) that change no
// text here, and that writers put after \* all the same, as some do the style of a run
// ({\*\cs7 ...}): \* asks to skip only a destination the reader does not know, and these
// it knows. Looked up only after \*, so the table of words above stays small.
constexpr std::string_view kFormattingWords[] = {
    "ab",
    "acaps",
    "acccircle",
    "acccomma",
    "accdot",
    "accnone",
    "accunderdot",
    "acf",
    "additive",
    "adjustright",
    "adn",
    "aexpnd",
    "af",
    "afs",
    "ai",
    "alang",
    "animtext",
    "aoutl",
    "ascaps",
    "ashad",
    "aspalpha",
    "aspnum",
    "astrike",
    "aul",
    "auld",
    "auldb",
    "aulnone",
    "aulw",
    "aup",
    "b",
    "box",
    "brdrb",
    "brdrbar",
    "brdrbtw",
    "brdrcf",
    "brdrdash",
    "brdrdb",
    "brdrdot",
    "brdrhair",
    "brdrinset",
    "brdrl",
    "brdrnone",
    "brdroutset",
    "brdrr",
    "brdrs",
    "brdrsh",
    "brdrt",
    "brdrth",
    "brdrtriple",
    "brdrw",
    "brsp",
    "caps",
    "cb",
    "cbpat",
    "cchs",
    "cellx",
    "cf",
    "cfpat",
    "charrsid",
    "charscalex",
    "chbgbdiag",
    "chbgcross",
    "chbgdcross",
    "chbgdkbdiag",
    "chbgdkcross",
    "chbgdkdcross",
    "chbgdkfdiag",
    "chbgdkhoriz",
    "chbgdkvert",
    "chbgfdiag",
    "chbghoriz",
    "chbgvert",
    "chbrdr",
    "chcbpat",
    "chcfpat",
    "chshdng",
    "clbrdrb",
    "clbrdrl",
    "clbrdrr",
    "clbrdrt",
    "clcbpat",
    "clcfpat",
    "clftsWidth",
    "clmgf",
    "clmrg",
    "clpadb",
    "clpadfb",
    "clpadfl",
    "clpadfr",
    "clpadft",
    "clpadl",
    "clpadr",
    "clpadt",
    "clshdng",
    "cltxlrtb",
    "cltxtbrl",
    "clvertalb",
    "clvertalc",
    "clvertalt",
    "clvmgf",
    "clvmrg",
    "clwWidth",
    "collapsed",
    "cols",
    "colsx",
    "contextualspace",
    "crauth",
    "crdate",
    "cs",
    "dbch",
    "delrsid",
    "dn",
    "ds",
    "embo",
    "endnhere",
    "expnd",
    "expndtw",
    "faauto",
    "facenter",
    "fafixed",
    "fahang",
    "faroman",
    "favar",
    "fcs",
    "fi",
    "fittext",
    "footery",
    "fs",
    "guttersxn",
    "headery",
    "hich",
    "highlight",
    "hyphpar",
    "i",
    "ilvl",
    "impr",
    "insrsid",
    "intbl",
    "irow",
    "irowband",
    "itap",
    "keep",
    "keepn",
    "kerning",
    "lang",
    "langfe",
    "langfenp",
    "langnp",
    "lastrow",
    "li",
    "lin",
    "linex",
    "loch",
    "ls",
    "ltrch",
    "ltrpar",
    "ltrrow",
    "ltrsect",
    "margbsxn",
    "marglsxn",
    "margrsxn",
    "margtsxn",
    "noline",
    "nooverflow",
    "noproof",
    "nosectexpand",
    "nosnaplinegrid",
    "nosupersub",
    "nowidctlpar",
    "nowwrap",
    "outl",
    "outlinelevel",
    "pagebb",
    "pararsid",
    "pard",
    "pghsxn",
    "pgnrestart",
    "pgnstarts",
    "pgwsxn",
    "qc",
    "qd",
    "qj",
    "ql",
    "qr",
    "qt",
    "revauth",
    "revauthdel",
    "revdttm",
    "revdttmdel",
    "revised",
    "ri",
    "rin",
    "rtlch",
    "rtlpar",
    "rtlrow",
    "rtlsect",
    "s",
    "sa",
    "saauto",
    "sautoupd",
    "sb",
    "sbasedon",
    "sbauto",
    "sbkcol",
    "sbkeven",
    "sbknone",
    "sbkodd",
    "sbkpage",
    "scaps",
    "scompose",
    "sectd",
    "sectdefaultcl",
    "sectlinegrid",
    "sectrsid",
    "shad",
    "shading",
    "shidden",
    "sl",
    "slink",
    "slmult",
    "slocked",
    "snext",
    "spersonal",
    "spriority",
    "sqformat",
    "sreply",
    "ssemihidden",
    "strike",
    "striked",
    "styrsid",
    "sub",
    "sunhideused",
    "super",
    "tb",
    "tblind",
    "tblindtype",
    "tblrsid",
    "titlepg",
    "tldot",
    "tleq",
    "tlhyph",
    "tlmdot",
    "tlth",
    "tlul",
    "tqc",
    "tqdec",
    "tqr",
    "trautofit",
    "trbrdrb",
    "trbrdrh",
    "trbrdrl",
    "trbrdrr",
    "trbrdrt",
    "trbrdrv",
    "trftsWidth",
    "trgaph",
    "trhdr",
    "trkeep",
    "trleft",
    "trowd",
    "trpaddb",
    "trpaddfb",
    "trpaddfl",
    "trpaddfr",
    "trpaddft",
    "trpaddl",
    "trpaddr",
    "trpaddt",
    "trqc",
    "trql",
    "trqr",
    "trrh",
    "trwWidth",
    "ts",
    "tx",
    "ul",
    "ulc",
    "uld",
    "uldash",
    "uldashd",
    "uldashdd",
    "uldb",
    "ulhwave",
    "ulldash",
    "ulnone",
    "ulth",
    "ulthd",
    "ulthdash",
    "ulthdashd",
    "ulthdashdd",
    "ulthldash",
    "ululdbwave",
    "ulw",
    "ulwave",
    "up",
    "vertalb",
    "vertalc",
    "vertalj",
    "vertalt",
    "webhidden",
    "widctlpar",
    "yts",
};
static_assert(std::is_sorted(std::begin(kFormattingWords), std::end(kFormattingWords)));

bool isFormattingWord(std::string_view name)
{
    return std::binary_search(std::begin(kFormattingWords), std::end(kFormattingWords), name);
}

// From the length and three letters, without a loop: the words a document repeats most are
// formatting the table does not hold, and a miss must cost little.
std::uint32_t hashName(std::string_view name)
{
    const auto at = [&name](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    const std::size_t n = name.size();
    const std::uint32_t key =
        at(0) | at(n - 1) << 8 | at(n / 2) << 16 | static_cast<std::uint32_t>(n) << 24;
    return (key * 0x9E3779B1u) >> 16;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The control words by name. Most words of a document are formatting this table does not
// hold, so a miss must be quick: the slots keep each word's hash and are mostly empty.
class WordTable
{
public:
    WordTable()
    {
        for (const Word& word : kWords) {
            const std::uint32_t hash = hashName(word.name);
            std::size_t slot = hash & (kSlots - 1);
            while (m_slots[slot].word)
                slot = (slot + 1) & (kSlots - 1);
            m_slots[slot] = {hash, &word};
        }
        m_unicode = find("u");
    }

    const Word* find(std::string_view name) const
    {
        // \u, by far the commonest known word (one for each character a one-byte page lacks,
        // in a paragraph of another script's letters), found without a probe.
        if (name.size() == 1 && name[0] == 'u' && m_unicode)
            return m_unicode;
        const std::uint32_t hash = hashName(name);
        for (std::size_t slot = hash & (kSlots - 1); m_slots[slot].word;
             slot = (slot + 1) & (kSlots - 1)) {
            if (m_slots[slot].hash == hash && sameName(m_slots[slot].word->name, name))
                return m_slots[slot].word;
        }
        return nullptr;
    }

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        const Word* word = nullptr;
    };
    static constexpr std::size_t kSlots = 1024;
    std::array<Slot, kSlots> m_slots{};
    const Word* m_unicode = nullptr;
};

const WordTable& wordTable()
{
    static const WordTable table;
    return table;
}

// Bytes that are text as they stand in every page: printable ASCII but backslash and braces.
constexpr std::array<bool, 256> plainBytes()
{
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c)
        plain[c] = c != '\\' && c != '{' && c != '}';
    return plain;
}
constexpr std::array<bool, 256> kPlain = plainBytes();

bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Hexadecimal digits' values, 0xFF for any other byte: two digits or'ed together exceed 15
// when either is none.
constexpr std::array<std::uint8_t, 256> hexValues()
{
    std::array<std::uint8_t, 256> values{};
    values.fill(0xFF);
    for (int c = 0; c < 10; ++c)
        values['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c)
        values['a' + c] = values['A' + c] = static_cast<std::uint8_t>(10 + c);
    return values;
}
constexpr std::array<std::uint8_t, 256> kHexValue = hexValues();

// The byte an escape \'hh at p stands for, or -1 when its digits are not both hexadecimal.
int escapedByte(const unsigned char* p)
{
    const unsigned high = kHexValue[p[2]];
    const unsigned low = kHexValue[p[3]];
    return (high | low) > 0xF ? -1 : static_cast<int>(high << 4 | low);
}

// Skips up to fallback characters of a \u's fallback at p, plain bytes or escapes as a rule;
// returns how many are left for the long way to skip.
std::int32_t skipFallback(const unsigned char*& p, std::int32_t fallback)
{
    for (; fallback > 0; --fallback) {
        if (kPlain[*p])
            ++p;
        else if (p[0] == '\\' && p[1] == '\'' && escapedByte(p) >= 0)
            p += 4;
        else
            break;
    }
    return fallback;
}

// Whether text the decoder takes starts at p: a plain byte, an escape, a \u word with a number.
bool beginsStretch(const unsigned char* p)
{
    return kPlain[p[0]] ||
           (p[0] == '\\' && (p[1] == '\'' || (p[1] == 'u' && (isDigit(p[2]) || p[2] == '-'))));
}

// The character a \u word's number gives on the quick path (a signed 16-bit number, as RTF
// writes it), or 0 for none it takes: 0, past U+10FFFF, or half of a surrogate pair, which the
// long way pairs.
char32_t quickCharacterOf(std::int64_t param)
{
    const std::int64_t code = param < 0 ? param + 65536 : param;
    return code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)
               ? static_cast<char32_t>(code)
               : 0;
}

// A control word read whole from a block.
struct ParsedWord
{
    std::string_view name;
    bool hasParam = false;
    std::int64_t param = 0;
    const unsigned char* next = nullptr; // past the word and the space that may end it
};

// Reads the control word whose name begins at p, when it lies whole before end and is short
// enough to need none of the long way's limits; false otherwise, the long way reads it then.
bool parseWord(const unsigned char* p, const unsigned char* end, ParsedWord& word)
{
    const unsigned char* q = p;
    while (q < end && isLetter(*q))
        ++q;
    const unsigned char* const nameEnd = q;
    bool negative = false;
    if (q < end && *q == '-') {
        negative = true;
        ++q;
    }
    const unsigned char* const digits = q;
    while (q < end && isDigit(*q))
        ++q;
    if (q >= end || static_cast<std::size_t>(nameEnd - p) > kMaxWordLength ||
        q - digits > kMaxDigits || (negative && q == digits))
        return false;
    std::int64_t param = 0;
    for (const unsigned char* d = digits; d < q; ++d)
        param = param * 10 + (*d - '0');
    word.name = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(nameEnd - p)};
    word.hasParam = q > digits;
    word.param = negative ? -param : param;
    word.next = *q == ' ' ? q + 1 : q;
    return true;
}

enum class Dest : std::uint8_t { Text, Skip, FontTable };

// What a group inherits from the one it opens in and gives back when it closes.
struct Group
{
    Dest dest = Dest::Text;
    // Where \result or \ud goes back to inside an object or \upr; elsewhere the same as dest.
    Dest restore = Dest::Text;
    bool hidden = false;
    bool deleted = false;
    bool breakOnClose = false;
    std::int32_t fallback = 1;
    std::int32_t font = -1;
    std::int32_t page = 1252;
};

struct Font
{
    std::int32_t charset = -1;
    std::int32_t page = 0;
};

class RtfReader
{
public:
    RtfReader(Input& input, TextSink& sink)
        : m_input(input), m_sink(sink), m_total(std::max<std::int64_t>(input.size(), 0)),
          m_block(new unsigned char[kBlockSize + kBlockPadding]()),
          m_text(new char[kTextSize + kTextPadding]),
          m_bytes(new unsigned char[kTextSize + kRtfTextSlack]),
          m_units(new char16_t[kTextSize + kRtfTextSlack])
    {
        m_groups.reserve(64);
    }

    void read();

private:
    int next()
    {
        if (m_pos < m_end || refill())
            return m_block[m_pos++];
        return -1;
    }
    // Gives back the byte next() returned last; a refill keeps it at the block's start.
    void unget() { --m_pos; }
    bool refill();
    void skipBytes(std::int64_t count);

    void openGroup();
    void closeGroup();
    void control();
    const Word* lookUp(std::string_view name);
    void word(int first, bool header);
    void slowWord(int first, bool header);
    void apply(const Word* word, bool hasParam, std::int64_t param);
    void hexByte();
    void textByte(int c);
    bool quick() const
    {
        return m_emitting && m_fallback == 0 && m_leadSize == 0 && m_high == 0 && !m_star;
    }
    void quickRun();
    void appendText(const unsigned char* bytes, std::size_t size);

    void decode(unsigned char byte);
    void endLead();
    void emit(char32_t c);
    void put(char32_t c);
    void flushText();
    void flushUnits();

    Group& top() { return m_groups.back(); }
    void updateEmitting();
    std::int32_t pageOfFont(std::int32_t font) const;
    void selectFont(Group& group, std::int32_t font);
    CodePage& codePage();

    Input& m_input;
    TextSink& m_sink;
    const WordTable& m_words = wordTable();
    std::int64_t m_total;
    std::int64_t m_done = 0;
    std::unique_ptr<unsigned char[]> m_block;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_eof = false;

    std::unique_ptr<char[]> m_text;
    std::size_t m_textSize = 0;
    // The decoder's room for a stretch's bytes of a one-byte page, on their way to m_units.
    std::unique_ptr<unsigned char[]> m_bytes;
    // Text of the quick path's stretches, with the line breaks and characters between them,
    // as UTF-16 on its way to the sink: either these or the UTF-8 text above wait, never both,
    // so the text goes out in order, and a paragraph does not cost two calls of the sink.
    std::unique_ptr<char16_t[]> m_units;
    std::size_t m_unitsSize = 0;

    std::vector<Group> m_groups;
    std::int64_t m_overflow = 0; // groups open beyond kMaxDepth
    bool m_emitting = false;
    bool m_star = false;         // \* seen: an unknown destination word next is skipped
    std::int64_t m_fallback = 0; // bytes of a \u's fallback still to skip

    std::int32_t m_documentPage = 1252;
    std::int32_t m_defaultFont = -1;
    std::int32_t m_fontBeingDefined = -1;
    std::unordered_map<std::int32_t, Font> m_fonts;
    std::vector<std::unique_ptr<CodePage>> m_pages;
    CodePage* m_page = nullptr;

    std::array<unsigned char, 4> m_lead{}; // the first bytes of a multibyte character
    std::size_t m_leadSize = 0;
    char32_t m_high = 0; // a high surrogate from \u waiting for its low half
};

void RtfReader::read()
{
    if (next() != '{')
        throw NotADocument("no RTF group at the start");
    m_groups.push_back(Group{});
    if (next() != '\\')
        throw NotADocument("no control word after the first brace");
    const int c = next();
    if (!isLetter(c))
        throw NotADocument("no control word after the first brace");
    word(c, true);
    updateEmitting();

    while (!m_groups.empty()) {
        // Most of a document is read by the quick path; the long way below takes a byte at a
        // time what it leaves: the ends of blocks, states it does not keep, and the rare cases.
        if (m_pos < m_end && quick()) {
            quickRun();
            if (m_groups.empty())
                break;
        }
        const int c = next();
        if (c < 0)
            break;
        if (kPlain[c] && m_emitting && m_fallback == 0 && m_leadSize == 0 && m_high == 0) {
            m_star = false;
            put(static_cast<char32_t>(c));
            continue;
        }
        switch (c) {
        case '{':
            openGroup();
            break;
        case '}':
            closeGroup();
            break;
        case '\\':
            control();
            break;
        case '\r':
        case '\n':
            break; // line breaks of the file, not of the text
        default:
            textByte(c);
            break;
        }
    }
    // A download broken off ends inside the groups. Not even the last brace alone is forgiven:
    // a cut just before it is a cut like any other, and LibreOffice refuses such a file too.
    if (!m_groups.empty())
        throw DocumentError(reasons::kDamaged, "the RTF ends inside its groups");
    if (m_emitting)
        endLead();
    if (m_high)
        put(kReplacement);
    flushText();
    m_sink.progress(m_done, m_total);
}

bool RtfReader::refill()
{
    if (m_eof)
        return false;
    flushText();
    m_sink.progress(m_done, m_total);
    const std::size_t n = m_input.read(m_block.get(), kBlockSize);
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_pos = 0;
    m_end = n;
    std::memset(m_block.get() + n, 0, kBlockPadding);
    m_done += static_cast<std::int64_t>(n);
    return true;
}

void RtfReader::skipBytes(std::int64_t count)
{
    while (count > 0) {
        if (m_pos == m_end && !refill())
            return;
        const auto step = static_cast<std::size_t>(
            std::min<std::int64_t>(count, static_cast<std::int64_t>(m_end - m_pos)));
        m_pos += step;
        count -= static_cast<std::int64_t>(step);
    }
}

void RtfReader::appendText(const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        if (m_textSize == kTextSize)
            flushText();
        const std::size_t step = std::min(size, kTextSize - m_textSize);
        std::memcpy(m_text.get() + m_textSize, bytes, step);
        m_textSize += step;
        bytes += step;
        size -= step;
    }
}

// The common case read straight off the block: text of a one-byte page (plain runs and escaped
// bytes alike, through the page's table), line breaks of the file, control words that change
// nothing or give a character, groups that keep the text going. It stops before anything else,
// and where a step might run past the bytes read, and leaves that to the long way.
void RtfReader::quickRun()
{
    const unsigned char* const block = m_block.get();
    const unsigned char* const end = block + m_end;
    char* const text = m_text.get();
    // Each step finds at least kShortRun bytes free before the text's end and as many after it.
    char* const full = text + kTextSize - kShortRun;
    const unsigned char* p = block + m_pos;
    char* out = text + m_textSize;
    const CodePage::Utf8* utf8 = codePage().utf8();
    bool wholeBytes = codePage().everyByteAlone();
    const auto save = [&] {
        m_pos = static_cast<std::size_t>(p - block);
        m_textSize = static_cast<std::size_t>(out - text);
    };
    const auto load = [&] { out = text + m_textSize; };

    while (p < end) {
        if (out > full) {
            save();
            flushText();
            load();
        }
        const unsigned char c = *p;
        if (wholeBytes && beginsStretch(p)) {
            // A stretch of text, plain and escaped bytes and \u words alike, decoded a vector at
            // a time through the page's table to UTF-16, after any UTF-8 text before it has
            // gone.
            if (out != text) {
                save();
                flushText();
                load();
            }
            if (kTextSize - m_unitsSize < kShortRun * 32)
                flushUnits();
            const RtfText decoded = decodeRtfText(
                p, std::min(static_cast<std::size_t>(end - p), kTextSize - m_unitsSize),
                m_units.get() + m_unitsSize, codePage().units(), top().fallback, m_bytes.get());
            m_unitsSize += decoded.written;
            p += decoded.read;
            // Nothing decoded (a broken escape, one of the byte 0, a \u word the decoder leaves
            // alone): the steps below take it.
            if (decoded.read > 0)
                continue;
        }
        if (c == '\r' || c == '\n') {
            ++p;
            continue;
        }
        if (m_unitsSize > 0 && c == '\\' && isLetter(p[1])) {
            // Between stretches: formatting and a paragraph's end. A \u word the decoder left
            // alone goes the UTF-8 way below, as any other word.
            ParsedWord parsed;
            if (parseWord(p + 1, end, parsed) && m_unitsSize < kTextSize) {
                const Word* known = m_words.find(parsed.name);
                if (!known) {
                    p = parsed.next;
                    continue;
                }
                if (known->action == Action::Newline) {
                    m_units[m_unitsSize++] = u'\n';
                    p = parsed.next;
                    continue;
                }
            }
        }
        if (m_unitsSize > 0) {
            save();
            flushUnits();
            load();
        }
        if (kPlain[c]) {
            const unsigned char* q = p + 1;
            while (kPlain[*q]) // the padding's zero ends a run at the latest there
                ++q;
            const auto size = static_cast<std::size_t>(q - p);
            if (size <= kShortRun) {
                std::memcpy(out, p, kShortRun);
                out += size;
            } else {
                save();
                appendText(p, size);
                load();
            }
            p = q;
            continue;
        }
        if (c == '\\' && p[1] == '\'') {
            // Word writes every letter beyond ASCII so, a word's letters one after another.
            do {
                const int byte = escapedByte(p);
                if (byte < 0 || utf8[byte][3] == 0) {
                    save();
                    return;
                }
                std::memcpy(out, utf8[byte].data(), 4);
                out += utf8[byte][3];
                p += 4;
            } while (p[0] == '\\' && p[1] == '\'' && out <= full);
            continue;
        }
        if (c == '\\' && isLetter(p[1])) {
            ParsedWord parsed;
            if (!parseWord(p + 1, end, parsed))
                break;
            const Word* known = m_words.find(parsed.name);
            p = parsed.next;
            if (!known)
                continue; // formatting
            if (known->action == Action::Newline) {
                *out++ = '\n';
                continue;
            }
            if (known->action == Action::Char) {
                out += encodeUtf8(static_cast<char32_t>(known->arg), out);
                continue;
            }
            if (const char32_t code =
                    known->action == Action::Unicode ? quickCharacterOf(parsed.param) : 0) {
                out += encodeUtf8(code, out);
                if (const std::int32_t left = skipFallback(p, top().fallback); left > 0) {
                    m_fallback = left;
                    break;
                }
                continue;
            }
            save();
            apply(known, parsed.hasParam, parsed.param);
            return;
        }
        if (c == '\\') {
            char32_t symbol = 0;
            switch (p[1]) {
            case '\\':
            case '{':
            case '}':
                if (utf8[p[1]][3] == 0)
                    break;
                std::memcpy(out, utf8[p[1]].data(), 4);
                out += utf8[p[1]][3];
                p += 2;
                continue;
            case '~':
                symbol = 0x00A0;
                break;
            case '_':
                symbol = 0x2011;
                break;
            case '-':
                symbol = 0x00AD;
                break;
            case '\r':
            case '\n':
                symbol = '\n';
                break;
            case '\t':
                symbol = '\t';
                break;
            default:
                break;
            }
            if (symbol == 0)
                break;
            out += encodeUtf8(symbol, out);
            p += 2;
            continue;
        }
        if (c == '{' || c == '}') {
            ++p;
            save();
            if (c == '{')
                openGroup();
            else
                closeGroup();
            if (m_groups.empty() || !quick())
                return;
            load();
            utf8 = codePage().utf8();
            wholeBytes = codePage().everyByteAlone();
            continue;
        }
        if (c >= 0x80 && utf8[c][3] != 0) {
            // 8-bit bytes written as they are: the same page's characters.
            std::memcpy(out, utf8[c].data(), 4);
            out += utf8[c][3];
            ++p;
            continue;
        }
        break;
    }
    save();
}

void RtfReader::openGroup()
{
    endLead();
    m_fallback = 0;
    m_star = false;
    if (m_overflow > 0 || m_groups.size() >= kMaxDepth) {
        ++m_overflow;
        m_emitting = false;
        return;
    }
    Group group = top();
    group.breakOnClose = false;
    m_groups.push_back(group);
}

void RtfReader::closeGroup()
{
    endLead();
    m_fallback = 0;
    m_star = false;
    if (m_overflow > 0) {
        if (--m_overflow == 0)
            updateEmitting();
        return;
    }
    const Group closed = top();
    m_groups.pop_back();
    if (closed.breakOnClose)
        emit('\n');
    if (m_groups.empty())
        return; // the end of the document; anything after it is not read
    if (closed.dest == Dest::FontTable && top().dest != Dest::FontTable)
        selectFont(top(), top().font); // \deff named a font the table has only now described
    updateEmitting();
}

void RtfReader::control()
{
    const int c = next();
    if (c < 0)
        return;
    if (isLetter(c)) {
        word(c, false);
        return;
    }
    if (c == '\'') {
        hexByte();
        return;
    }
    if (c == '\\' || c == '{' || c == '}') {
        textByte(c);
        return;
    }
    endLead();
    if (c == '*') {
        m_star = true;
        return;
    }
    m_star = false;
    if (m_fallback > 0) {
        --m_fallback;
        return;
    }
    if (!m_emitting)
        return;
    switch (c) {
    case '~':
        emit(0x00A0);
        break;
    case '_':
        emit(0x2011);
        break;
    case '-':
        emit(0x00AD);
        break;
    case '\r':
    case '\n':
        emit('\n');
        break;
    case '\t':
        emit('\t');
        break;
    default:
        break; // \: and \| give no text
    }
}

// The word of the table by that name; after \*, a formatting word outside the table takes the
// star away, as a known word would.
const Word* RtfReader::lookUp(std::string_view name)
{
    const Word* known = m_words.find(name);
    if (!known && m_star && isFormattingWord(name))
        m_star = false;
    return known;
}

void RtfReader::word(int c, bool header)
{
    // Most words lie whole within the block: read them there, without a call per byte.
    ParsedWord parsed;
    if (parseWord(m_block.get() + m_pos - 1, m_block.get() + m_end, parsed)) {
        m_pos = static_cast<std::size_t>(parsed.next - m_block.get());
        if (header && !parsed.name.starts_with("rtf"))
            throw NotADocument("the first control word is not \\rtf");
        const Word* known = lookUp(parsed.name);
        // Formatting words, most of a document, change nothing here.
        if (known || m_star || m_fallback > 0 || m_leadSize > 0)
            apply(known, parsed.hasParam, parsed.param);
        return;
    }
    slowWord(c, header);
}

void RtfReader::slowWord(int c, bool header)
{
    char name[kMaxWordLength];
    std::size_t length = 0;
    bool tooLong = false;
    while (isLetter(c)) {
        if (length < kMaxWordLength)
            name[length++] = static_cast<char>(c);
        else
            tooLong = true;
        c = next();
    }
    bool negative = false;
    bool danglingMinus = false;
    if (c == '-') {
        const int d = next();
        if (isDigit(d)) {
            negative = true;
            c = d;
        } else {
            if (d >= 0)
                unget();
            danglingMinus = true;
        }
    }
    bool hasParam = false;
    std::int64_t param = 0;
    int digits = 0;
    while (!danglingMinus && isDigit(c)) {
        hasParam = true;
        if (digits < kMaxDigits) {
            param = param * 10 + (c - '0');
            ++digits;
        }
        c = next();
    }
    if (!danglingMinus && c >= 0 && c != ' ')
        unget();
    if (negative)
        param = -param;

    const std::string_view wordName(name, length);
    if (header && !wordName.starts_with("rtf"))
        throw NotADocument("the first control word is not \\rtf");
    apply(tooLong ? nullptr : lookUp(wordName), hasParam, param);
    if (danglingMinus)
        textByte('-');
}

void RtfReader::apply(const Word* word, bool hasParam, std::int64_t param)
{
    endLead();
    const bool star = m_star;
    m_star = false;
    if (m_overflow > 0 || m_fallback > 0) {
        if (m_overflow == 0)
            --m_fallback; // a control word stands for one byte of the fallback
        if (word && word->action == Action::Binary)
            skipBytes(param);
        return;
    }
    Group& group = top();
    if (!word) {
        if (star) {
            group.dest = group.restore = Dest::Skip;
            updateEmitting();
        }
        return;
    }
    const auto value =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(param, INT32_MIN, INT32_MAX));
    const bool on = !hasParam || param != 0;
    switch (word->action) {
    case Action::Newline:
        if (m_emitting)
            emit('\n');
        break;
    case Action::Char:
        if (m_emitting)
            emit(static_cast<char32_t>(word->arg));
        break;
    case Action::SkipDest:
        group.dest = group.restore = Dest::Skip;
        break;
    case Action::TextDest:
        break;
    case Action::NoteDest:
        if (m_emitting && !group.breakOnClose) {
            emit('\n');
            group.breakOnClose = true;
        }
        break;
    case Action::FontTable:
        group.dest = group.restore = Dest::FontTable;
        break;
    case Action::Object:
        group.restore = group.dest;
        group.dest = Dest::Skip;
        break;
    case Action::Restore:
        group.dest = group.restore;
        break;
    case Action::Font:
        if (group.dest == Dest::FontTable)
            m_fontBeingDefined = value;
        else
            selectFont(group, value);
        break;
    case Action::DefaultFont:
        m_defaultFont = value;
        selectFont(group, value);
        break;
    case Action::FontCharset:
    case Action::FontPage:
        if (group.dest == Dest::FontTable && m_fontBeingDefined >= 0) {
            auto it = m_fonts.find(m_fontBeingDefined);
            if (it == m_fonts.end() && m_fonts.size() < kMaxFonts)
                it = m_fonts.emplace(m_fontBeingDefined, Font{}).first;
            if (it != m_fonts.end())
                (word->action == Action::FontCharset ? it->second.charset : it->second.page) =
                    value;
        }
        break;
    case Action::DocumentPage:
        m_documentPage = word->arg != 0 ? word->arg : value;
        selectFont(group, group.font);
        break;
    case Action::Hidden:
        group.hidden = on;
        break;
    case Action::Deleted:
        group.deleted = on;
        break;
    case Action::Plain:
        group.hidden = false;
        group.deleted = false;
        selectFont(group, m_defaultFont);
        break;
    case Action::FallbackSize:
        group.fallback =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(param, 0, kMaxFallback));
        break;
    case Action::Unicode:
        if (m_emitting) {
            // A signed 16-bit number; a few writers give larger code points whole.
            const std::int64_t code = param < 0 ? param + 65536 : param;
            emit(code >= 0 && code <= 0x10FFFF ? static_cast<char32_t>(code) : kReplacement);
        }
        m_fallback = group.fallback;
        break;
    case Action::Binary:
        skipBytes(param);
        break;
    }
    updateEmitting();
}

void RtfReader::hexByte()
{
    m_star = false;
    int value = -1;
    const int high = next();
    if (hexDigitValue(high) >= 0) {
        const int low = next();
        if (hexDigitValue(low) >= 0)
            value = hexDigitValue(high) * 16 + hexDigitValue(low);
        else if (low >= 0)
            unget();
    } else if (high >= 0) {
        unget();
    }
    if (m_fallback > 0) {
        --m_fallback;
        return;
    }
    if (!m_emitting)
        return;
    if (value < 0) {
        // A broken escape stood for a character: it counts as one that cannot be read.
        endLead();
        emit(kReplacement);
        return;
    }
    decode(static_cast<unsigned char>(value));
}

void RtfReader::textByte(int c)
{
    m_star = false;
    if (c < 0x20 && c != '\t')
        return; // control bytes of the file are not text
    if (m_fallback > 0) {
        --m_fallback;
        return;
    }
    if (!m_emitting)
        return;
    if (c == '\t') {
        endLead();
        emit('\t');
        return;
    }
    decode(static_cast<unsigned char>(c));
}

void RtfReader::decode(unsigned char byte)
{
    CodePage& page = codePage();
    if (m_leadSize > 0) {
        m_lead[m_leadSize++] = byte;
        const char32_t c = page.sequence(m_lead.data(), m_leadSize);
        if (c == kLeadByte && m_leadSize < m_lead.size())
            return;
        m_leadSize = 0;
        if (c == kLeadByte) {
            emit(kReplacement);
        } else if (c == kReplacement) {
            // The first bytes made no character; this one may begin the next.
            emit(kReplacement);
            decode(byte);
        } else {
            emit(c);
        }
        return;
    }
    const char32_t c = page.single(byte);
    if (c == kLeadByte) {
        m_lead[0] = byte;
        m_leadSize = 1;
        return;
    }
    emit(c);
}

void RtfReader::endLead()
{
    if (m_leadSize > 0) {
        m_leadSize = 0;
        emit(kReplacement);
    }
}

void RtfReader::emit(char32_t c)
{
    if (m_high) {
        const char32_t high = m_high;
        m_high = 0;
        if (c >= 0xDC00 && c <= 0xDFFF) {
            put(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
            return;
        }
        put(kReplacement);
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
        m_high = c;
        return;
    }
    if ((c >= 0xDC00 && c <= 0xDFFF) || c > 0x10FFFF)
        c = kReplacement;
    // A NUL is no character of a text. A soft hyphen is one, as in a text file.
    if (c == 0)
        return;
    put(c);
}

void RtfReader::put(char32_t c)
{
    flushUnits();
    if (m_textSize + 4 > kTextSize)
        flushText();
    m_textSize += encodeUtf8(c, m_text.get() + m_textSize);
}

void RtfReader::flushUnits()
{
    if (m_unitsSize == 0)
        return;
    const std::size_t size = m_unitsSize;
    m_unitsSize = 0;
    m_sink.textUtf16({m_units.get(), size});
}

void RtfReader::flushText()
{
    flushUnits();
    if (m_textSize == 0)
        return;
    const std::size_t size = m_textSize;
    m_textSize = 0;
    m_sink.text({m_text.get(), size});
}

void RtfReader::updateEmitting()
{
    const Group& group = top();
    m_emitting = m_overflow == 0 && group.dest == Dest::Text && !group.hidden && !group.deleted;
}

std::int32_t RtfReader::pageOfFont(std::int32_t font) const
{
    const auto it = font < 0 ? m_fonts.end() : m_fonts.find(font);
    if (it == m_fonts.end())
        return m_documentPage;
    if (it->second.page > 0)
        return it->second.page;
    return rtf::pageOfCharset(it->second.charset, m_documentPage);
}

void RtfReader::selectFont(Group& group, std::int32_t font)
{
    group.font = font;
    group.page = rtf::supportedPage(pageOfFont(font));
}

CodePage& RtfReader::codePage()
{
    const std::int32_t page = top().page;
    if (m_page && m_page->page() == page)
        return *m_page;
    const auto it = std::find_if(m_pages.begin(), m_pages.end(),
                                 [page](const auto& known) { return known->page() == page; });
    if (it != m_pages.end()) {
        m_page = it->get();
    } else {
        m_pages.push_back(std::make_unique<CodePage>(page));
        m_page = m_pages.back().get();
    }
    return *m_page;
}

} // namespace

void readRtf(Input& input, TextSink& sink)
{
    RtfReader(input, sink).read();
}

} // namespace documents
