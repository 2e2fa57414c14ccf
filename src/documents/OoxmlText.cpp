#include "documents/OoxmlText.h"

#include "documents/Characters.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace documents::ooxml {

namespace {

using xml::Attributes;
using xml::Ns;

bool isOff(const char* value)
{
    return value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0 ||
                     std::strcmp(value, "off") == 0);
}

// Parts and relationships a package names are kept as strings; a package naming more than
// this is refused rather than held in memory.
constexpr std::size_t kNameBudget = 1024 * 1024;

class NameBudget
{
public:
    void take(std::size_t bytes)
    {
        if (bytes > m_left)
            throw DocumentError(reasons::kUnreadable, "the package names too many parts");
        m_left -= bytes;
    }

private:
    std::size_t m_left = kNameBudget;
};

// What the walker leaves out of a package's part, element and all: deleted and moved-away text,
// field codes, and properties (whose w:tab elements are tab stops, whose w:vanish in a recorded
// former format hides nothing).
bool leftOutOfPart(std::string_view local)
{
    return local == "del" || local == "moveFrom" || local == "delText" || local == "instrText" ||
           local == "delInstrText" || local == "pPr" || local == "rPrChange" || local == "sdtPr" ||
           local == "sectPr" || local == "tblPr" || local == "trPr" || local == "tcPr";
}

// The same for Word 2003 XML, whose one file also holds the styles, lists, fonts, settings
// (with the footnote separators) and pictures' bytes, and whose paragraph and section
// properties hold the headers and footers: of those, only the tab stops are left out.
bool leftOutOf2003(std::string_view local)
{
    return local == "delText" || local == "instrText" || local == "delInstrText" ||
           local == "tabs" || local == "tblPr" || local == "trPr" || local == "tcPr" ||
           local == "styles" || local == "lists" || local == "fonts" || local == "docPr" ||
           local == "footnotePr" || local == "endnotePr" || local == "binData" ||
           local == "docOleData" || local == "docSuppData" || local == "divs";
}

// The body, headers, footers, footnotes and endnotes of a Word document: runs' text, tabs,
// breaks and the few characters Word keeps as elements; deleted, hidden and field-code text
// is left out, as are comments (in a part of their own, never read; inline in Word 2003 XML).
// A package's parts are in WordprocessingML's namespace; a Word 2003 XML document, all in
// one, is in its own, with its revisions and comments as aml:annotation.
class WordWalker : public xml::Walker
{
public:
    explicit WordWalker(xml::Output& out, Ns word = Ns::Word) : Walker(out), m_word(word) {}

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (m_word == Ns::Word2003 && !m_rootSeen) {
            m_rootSeen = true;
            if (ns != Ns::Word2003 || local != "wordDocument")
                throw NotADocument("the root is not the w:wordDocument of Word 2003 XML");
        }
        if (ns == Ns::Annotation && m_word == Ns::Word2003) {
            if (local == "annotation" && leftOutAnnotation(a.find(Ns::Word2003, "type")))
                skipSubtree();
            return;
        }
        if (ns != m_word)
            return;
        if (local == "t") {
            m_inText = true;
        } else if (local == "r") {
            m_inRun = true;
            m_hidden = false;
        } else if (local == "rPr") {
            m_inRunProperties = m_inRun;
        } else if (local == "vanish" || local == "specVanish") {
            if (m_inRunProperties && !isOff(a.find(m_word, "val")))
                m_hidden = true;
        } else if (local == "p") {
            // A paragraph inside another (a text box in a run) breaks the outer one's line.
            if (m_paragraphs++ > 0 && m_lineHasText)
                m_out.put('\n');
            m_lineHasText = false;
        } else if (local == "tab" || local == "ptab") {
            visible("\t");
        } else if (local == "br" || local == "cr") {
            if (shown()) {
                m_out.put('\n');
                m_lineHasText = false;
            }
        } else if (local == "noBreakHyphen") {
            visible("\u2011");
        } else if (local == "softHyphen") {
            visible("\u00AD");
        } else if (local == "sym") {
            symbol(a.find(m_word, "char"));
        } else if (local == "fldChar") {
            field(a.find(m_word, "fldCharType"));
        } else if (nestsRuns(local)) {
            m_savedRuns.push_back({m_inRun, m_hidden, m_lineHasText});
            m_inRun = m_hidden = false;
        } else if (m_word == Ns::Word ? leftOutOfPart(local) : leftOutOf2003(local)) {
            skipSubtree();
        }
    }

    void onEnd(Ns ns, std::string_view local) override
    {
        if (ns != m_word)
            return;
        if (local == "t") {
            m_inText = false;
        } else if (local == "r") {
            m_inRun = m_hidden = m_inRunProperties = false;
        } else if (local == "rPr") {
            m_inRunProperties = false;
        } else if (local == "p") {
            m_out.put('\n');
            m_lineHasText = false;
            if (m_paragraphs > 0)
                --m_paragraphs;
        } else if (nestsRuns(local) && !m_savedRuns.empty()) {
            m_inRun = m_savedRuns.back().inRun;
            m_hidden = m_savedRuns.back().hidden;
            m_lineHasText = m_savedRuns.back().lineHasText;
            m_savedRuns.pop_back();
        }
    }

    void onCharacters(std::string_view text) override
    {
        if (m_inText)
            visible(text);
    }

private:
    bool shown() const { return !m_hidden && m_codeLevels == 0; }

    // Paragraphs of their own inside a run: a text box's, and in Word 2003 XML a note's, which
    // stands where it is referenced.
    bool nestsRuns(std::string_view local) const
    {
        return local == "txbxContent" ||
               (m_word == Ns::Word2003 && (local == "footnote" || local == "endnote"));
    }

    // Deleted text, a comment, and a recorded former format (whose hiding hides nothing).
    static bool leftOutAnnotation(const char* type)
    {
        const std::string_view t = type ? type : "";
        return t == "Word.Deletion" || t == "Word.Comment" || t == "Word.Formatting";
    }

    void visible(std::string_view text)
    {
        if (shown()) {
            m_out.put(text);
            m_lineHasText = true;
        }
    }

    // A symbol from a symbol font: one character, whatever glyph the font draws for it.
    void symbol(const char* code)
    {
        if (!shown())
            return;
        char32_t c = 0;
        for (const char* p = code ? code : ""; *p && c <= 0x10FFFF; ++p) {
            const char h = *p;
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                     : -1;
            if (digit < 0) {
                c = 0xFFFD;
                break;
            }
            c = c * 16 + static_cast<char32_t>(digit);
        }
        m_out.putCodePoint(c == 0 ? 0xFFFD : c);
        m_lineHasText = true;
    }

    // A complex field: its code lies between begin and separate, its result between separate
    // and end. Fields nest; text inside any field's code is code.
    void field(const char* type)
    {
        const std::string_view t = type ? type : "";
        if (t == "begin") {
            m_fields.push_back(true);
            ++m_codeLevels;
        } else if (t == "separate" && !m_fields.empty() && m_fields.back()) {
            m_fields.back() = false;
            --m_codeLevels;
        } else if (t == "end" && !m_fields.empty()) {
            if (m_fields.back())
                --m_codeLevels;
            m_fields.pop_back();
        }
    }

    struct SavedRun
    {
        bool inRun;
        bool hidden;
        bool lineHasText;
    };

    Ns m_word;
    bool m_rootSeen = false;
    bool m_inText = false;
    bool m_inRun = false;
    bool m_inRunProperties = false;
    bool m_hidden = false;
    bool m_lineHasText = false;
    int m_paragraphs = 0;
    int m_codeLevels = 0;
    std::vector<bool> m_fields;
    std::vector<SavedRun> m_savedRuns;
};

// A slide's or a notes page's shapes. On a notes page the slide image, number, header, footer
// and date placeholders are the page's furniture, not the speaker's notes.
class SlideWalker : public xml::Walker
{
public:
    SlideWalker(xml::Output& out, bool notes) : Walker(out), m_notes(notes) {}

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (ns == Ns::Presentation) {
            if (local == "sp" || local == "graphicFrame") {
                m_counted = true;
            } else if (local == "ph" && m_notes) {
                const std::string_view type = nullToEmpty(a.find(Ns::None, "type"));
                if (type == "sldImg" || type == "sldNum" || type == "hdr" || type == "ftr" ||
                    type == "dt")
                    m_counted = false;
            }
        } else if (ns == Ns::Drawing && m_counted) {
            if (local == "t")
                m_inText = true;
            else if (local == "br")
                m_out.put('\n');
        }
    }

    void onEnd(Ns ns, std::string_view local) override
    {
        if (ns == Ns::Drawing) {
            if (local == "t")
                m_inText = false;
            else if (local == "p" && m_counted)
                m_out.put('\n');
        } else if (ns == Ns::Presentation && (local == "sp" || local == "graphicFrame")) {
            m_counted = true;
        }
    }

    void onCharacters(std::string_view text) override
    {
        if (m_inText && m_counted)
            m_out.put(text);
    }

private:
    static std::string_view nullToEmpty(const char* s) { return s ? s : ""; }

    bool m_notes;
    bool m_counted = true;
    bool m_inText = false;
};

// SpreadsheetML keeps characters XML cannot hold (a carriage return) as _xHHHH_.
class EscapedText
{
public:
    explicit EscapedText(xml::Output& out) : m_out(out) {}

    void put(std::string_view text)
    {
        if (!m_held.empty()) {
            m_held.append(text);
            const std::string held = std::move(m_held);
            m_held.clear();
            scan(held);
        } else {
            scan(text);
        }
    }

    // The element ended: what looked like the start of an escape was text after all.
    void end()
    {
        m_out.put(m_held);
        m_held.clear();
    }

private:
    void scan(std::string_view text)
    {
        std::size_t from = 0;
        for (std::size_t at = text.find('_'); at != std::string_view::npos;
             at = text.find('_', at)) {
            const std::string_view rest = text.substr(at);
            if (rest.size() < 7) {
                // Perhaps an escape cut by the end of the parser's chunk: held until more comes.
                if (prefixOfEscape(rest)) {
                    m_out.put(text.substr(from, at - from));
                    m_held.assign(rest);
                    return;
                }
                ++at;
                continue;
            }
            if (rest[1] == 'x' && rest[6] == '_' && hexDigitValue(rest[2]) >= 0 &&
                hexDigitValue(rest[3]) >= 0 && hexDigitValue(rest[4]) >= 0 &&
                hexDigitValue(rest[5]) >= 0) {
                m_out.put(text.substr(from, at - from));
                const auto unit = static_cast<char32_t>(
                    (hexDigitValue(rest[2]) << 12) | (hexDigitValue(rest[3]) << 8) |
                    (hexDigitValue(rest[4]) << 4) | hexDigitValue(rest[5]));
                m_out.putCodePoint(unit);
                at += 7;
                from = at;
            } else {
                ++at;
            }
        }
        m_out.put(text.substr(from));
    }

    static bool prefixOfEscape(std::string_view rest)
    {
        if (rest.size() >= 2 && rest[1] != 'x')
            return false;
        for (std::size_t i = 2; i < rest.size(); ++i) {
            if (hexDigitValue(rest[i]) < 0)
                return false;
        }
        return true;
    }

    xml::Output& m_out;
    std::string m_held;
};

// Shared string indexes tallied beyond this many are not kept: such strings count once each.
constexpr std::size_t kMaxTallied = 2 * 1024 * 1024;

// A worksheet: the text of inline-string cells and the cached text of string formulas; for
// shared-string cells only a tally of uses, since the strings are read afterwards.
class SheetWalker : public xml::Walker
{
public:
    SheetWalker(xml::Output& out, std::vector<std::uint32_t>& uses)
        : Walker(out), m_uses(uses), m_text(out)
    {
    }

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (ns != Ns::Sheet)
            return;
        if (local == "c") {
            const std::string_view t = a.find(Ns::None, "t") ? a.find(Ns::None, "t") : "";
            m_cell = t == "s"           ? Cell::Shared
                     : t == "inlineStr" ? Cell::Inline
                     : t == "str"       ? Cell::Formula
                                        : Cell::Other;
            m_cellHasText = false;
        } else if (local == "v") {
            if (m_cell == Cell::Shared) {
                m_readingIndex = true;
                m_index = 0;
                m_indexValid = false;
            } else if (m_cell == Cell::Formula) {
                m_inText = true;
            }
        } else if (local == "t" && m_cell == Cell::Inline) {
            m_inText = true;
        } else if (local == "rPh" || local == "f") {
            skipSubtree();
        }
    }

    void onEnd(Ns ns, std::string_view local) override
    {
        if (ns != Ns::Sheet)
            return;
        if (local == "v" || local == "t") {
            if (m_inText)
                m_text.end();
            m_inText = false;
            if (m_readingIndex && m_indexValid)
                tally();
            m_readingIndex = false;
        } else if (local == "c") {
            if (m_cellHasText)
                m_out.put('\n');
            m_cell = Cell::Other;
        }
    }

    void onCharacters(std::string_view text) override
    {
        if (m_inText) {
            m_text.put(text);
            m_cellHasText = true;
        } else if (m_readingIndex) {
            for (const char c : text) {
                if (c >= '0' && c <= '9' && m_index < kMaxTallied * 16) {
                    m_index = m_index * 10 + static_cast<std::size_t>(c - '0');
                    m_indexValid = true;
                } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                    m_readingIndex = false;
                }
            }
        }
    }

private:
    enum class Cell { Other, Shared, Inline, Formula };

    void tally()
    {
        if (m_index >= kMaxTallied)
            return;
        if (m_index >= m_uses.size())
            m_uses.resize(m_index + 1);
        if (m_uses[m_index] != UINT32_MAX)
            ++m_uses[m_index];
    }

    std::vector<std::uint32_t>& m_uses;
    EscapedText m_text;
    Cell m_cell = Cell::Other;
    bool m_cellHasText = false;
    bool m_inText = false;
    bool m_readingIndex = false;
    bool m_indexValid = false;
    std::size_t m_index = 0;
};

// The shared strings, each given out once for every cell that shows it (what a reader of the
// sheets sees), phonetic guides left out.
class SharedStringsWalker : public xml::Walker
{
public:
    SharedStringsWalker(xml::Output& out, const std::vector<std::uint32_t>& uses)
        : Walker(out), m_uses(uses), m_text(out)
    {
    }

protected:
    void onStart(Ns ns, std::string_view local, const Attributes&) override
    {
        if (ns != Ns::Sheet)
            return;
        if (local == "si") {
            const std::size_t index = m_next++;
            m_times = index >= kMaxTallied ? 1 : index < m_uses.size() ? m_uses[index] : 0;
            if (m_times == 0)
                return skipSubtree();
            if (m_times > 1)
                m_out.beginCopy();
        } else if (local == "t") {
            m_inText = true;
        } else if (local == "rPh") {
            skipSubtree();
        }
    }

    void onEnd(Ns ns, std::string_view local) override
    {
        if (ns != Ns::Sheet)
            return;
        if (local == "t") {
            m_text.end();
            m_inText = false;
        } else if (local == "si") {
            m_out.put('\n');
            if (m_times > 1)
                m_out.endCopy(m_times - 1);
        }
    }

    void onCharacters(std::string_view text) override
    {
        if (m_inText)
            m_text.put(text);
    }

private:
    const std::vector<std::uint32_t>& m_uses;
    EscapedText m_text;
    std::size_t m_next = 0;
    std::uint32_t m_times = 0;
    bool m_inText = false;
};

enum class Application { None, Word, Excel, ExcelBinary, PowerPoint };

Application applicationOf(std::string_view type)
{
    type = type.substr(0, type.find(';'));
    if (type == "application/vnd.ms-excel.sheet.binary.macroEnabled.main")
        return Application::ExcelBinary;
    if (type.size() < 9 || type.substr(type.size() - 9) != ".main+xml")
        return Application::None;
    const auto has = [type](std::string_view what) {
        return type.find(what) != std::string_view::npos;
    };
    if (has("wordprocessingml") || has("ms-word"))
        return Application::Word;
    if (has("spreadsheetml") || has("ms-excel"))
        return Application::Excel;
    if (has("presentationml") || has("ms-powerpoint"))
        return Application::PowerPoint;
    return Application::None;
}

std::string resolve(std::string_view from, std::string_view target);

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// [Content_Types].xml. A part's type is its Override's, else the Default of its extension
// (compared ignoring case); the main part is the one typed as a Word, Excel or PowerPoint main.
// An Override of such a type names the main part at once; a Default of one needs the package's
// relationship to tell which part it is, and then that part's own Override, if any, to say it
// is not typed otherwise.
class ContentTypesWalker : public xml::Walker
{
public:
    // part, when not empty, is a part (as the zip names it) whose Override is looked for.
    ContentTypesWalker(xml::Output& out, std::string part = {}) : Walker(out), m_part(lowered(part))
    {
    }
    Application application = Application::None;
    std::string mainPart;
    // The extensions, lowered, whose Default is a main type.
    std::vector<std::pair<std::string, Application>> mainDefaults;
    std::optional<Application> partOverride;

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (ns != Ns::ContentTypes)
            return;
        const char* type = a.find(Ns::None, "ContentType");
        if (!type)
            return;
        if (local == "Default") {
            const char* extension = a.find(Ns::None, "Extension");
            const Application found = applicationOf(type);
            if (extension && found != Application::None && mainDefaults.size() < 16)
                mainDefaults.emplace_back(lowered(extension), found);
            return;
        }
        const char* part = a.find(Ns::None, "PartName");
        if (local != "Override" || !part)
            return;
        if (!m_part.empty() && !partOverride && lowered(resolve("", part)) == m_part)
            partOverride = applicationOf(type);
        if (application != Application::None)
            return;
        application = applicationOf(type);
        if (application != Application::None)
            mainPart = part;
    }
    void onEnd(Ns, std::string_view) override {}
    void onCharacters(std::string_view) override {}

private:
    std::string m_part;
};

struct Relationship
{
    std::string id;
    std::string kind; // the last segment of its type: "header", "slide", ...
    std::string target;
};

// A .rels part: the internal relationships of the kinds asked for.
class RelationshipsWalker : public xml::Walker
{
public:
    RelationshipsWalker(xml::Output& out, NameBudget& budget,
                        std::initializer_list<std::string_view> kinds)
        : Walker(out), m_budget(budget), m_kinds(kinds)
    {
    }
    std::vector<Relationship> found;

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (ns != Ns::PackageRels || local != "Relationship")
            return;
        const char* id = a.find(Ns::None, "Id");
        const char* type = a.find(Ns::None, "Type");
        const char* target = a.find(Ns::None, "Target");
        const char* mode = a.find(Ns::None, "TargetMode");
        if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0))
            return;
        std::string_view kind(type);
        kind = kind.substr(kind.rfind('/') + 1);
        if (std::find(m_kinds.begin(), m_kinds.end(), kind) == m_kinds.end())
            return;
        m_budget.take(std::strlen(id) + kind.size() + std::strlen(target) + 64);
        found.push_back({id, std::string(kind), target});
    }
    void onEnd(Ns, std::string_view) override {}
    void onCharacters(std::string_view) override {}

private:
    NameBudget& m_budget;
    std::vector<std::string_view> m_kinds;
};

// The r:id of each element of one name, in document order: a workbook's sheets, a
// presentation's slides.
class IdListWalker : public xml::Walker
{
public:
    IdListWalker(xml::Output& out, NameBudget& budget, Ns ns, std::string_view element)
        : Walker(out), m_budget(budget), m_ns(ns), m_element(element)
    {
    }
    std::vector<std::string> ids;

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (ns != m_ns || local != m_element)
            return;
        if (const char* id = a.find(Ns::Relationships, "id")) {
            m_budget.take(std::strlen(id) + 32);
            ids.emplace_back(id);
        }
    }
    void onEnd(Ns, std::string_view) override {}
    void onCharacters(std::string_view) override {}

private:
    NameBudget& m_budget;
    Ns m_ns;
    std::string_view m_element;
};

// A part name from a relationship's target, relative to the part that holds it; without the
// leading slash, as the zip names it.
std::string resolve(std::string_view from, std::string_view target)
{
    std::string path;
    if (!target.empty() && target.front() == '/') {
        target.remove_prefix(1);
    } else {
        const std::size_t slash = from.rfind('/');
        if (slash != std::string_view::npos)
            path.assign(from.substr(0, slash + 1));
    }
    path.append(target);
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string joined;
    for (const std::string& s : segments)
        joined += (joined.empty() ? "" : "/") + s;
    return joined;
}

std::string relationshipsOf(std::string_view part)
{
    const std::size_t slash = part.rfind('/');
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(name) + ".rels";
}

class Package
{
public:
    Package(ZipContainer& zip, xml::Output& out) : m_zip(zip), m_out(out) {}

    // Parses an existing part into the walker; a part that is not there is damage.
    void walk(const std::string& part, xml::Walker& walker)
    {
        const auto index = m_zip.find(part);
        if (!index)
            throw DocumentError(reasons::kDamaged, "part " + part + " is missing");
        std::unique_ptr<ZipContainer::Entry> entry = m_zip.open(*index);
        xml::parse(*entry, walker, m_out);
    }

    bool has(const std::string& part) const { return m_zip.find(part).has_value(); }

    std::vector<Relationship> relationships(const std::string& part,
                                            std::initializer_list<std::string_view> kinds)
    {
        RelationshipsWalker walker(m_out, m_budget, kinds);
        const std::string rels = relationshipsOf(part);
        if (has(rels))
            walk(rels, walker);
        for (Relationship& r : walker.found)
            r.target = resolve(part, r.target);
        return std::move(walker.found);
    }

    NameBudget& budget() { return m_budget; }
    xml::Output& out() { return m_out; }

private:
    ZipContainer& m_zip;
    xml::Output& m_out;
    NameBudget m_budget;
};

const Relationship* byId(const std::vector<Relationship>& rels, std::string_view id,
                         std::string_view kind)
{
    for (const Relationship& r : rels) {
        if (r.id == id && r.kind == kind)
            return &r;
    }
    return nullptr;
}

// The body first, then headers, footers, footnotes and endnotes, each kind in the order its
// relationships list them. Every part is looked for before any text is given out.
void readWord(Package& package, const std::string& main)
{
    const std::vector<Relationship> rels =
        package.relationships(main, {"header", "footer", "footnotes", "endnotes"});
    std::vector<std::string> parts{main};
    for (const std::string_view kind : {"header", "footer", "footnotes", "endnotes"}) {
        for (const Relationship& r : rels) {
            if (r.kind == kind)
                parts.push_back(r.target);
        }
    }
    for (const std::string& part : parts) {
        if (!package.has(part))
            throw DocumentError(reasons::kDamaged, "part " + part + " is missing");
    }
    for (const std::string& part : parts) {
        WordWalker walker(package.out());
        package.walk(part, walker);
    }
}

// Sheets in the workbook's order, then the shared strings as often as the sheets use them.
void readExcel(Package& package, const std::string& main)
{
    IdListWalker sheets(package.out(), package.budget(), Ns::Sheet, "sheet");
    package.walk(main, sheets);
    const std::vector<Relationship> rels =
        package.relationships(main, {"worksheet", "sharedStrings"});
    std::vector<std::string> parts;
    for (const std::string& id : sheets.ids) {
        if (const Relationship* r = byId(rels, id, "worksheet"))
            parts.push_back(r->target);
    }
    std::string strings;
    for (const Relationship& r : rels) {
        if (r.kind == "sharedStrings")
            strings = r.target;
    }
    for (const std::string& part : parts) {
        if (!package.has(part))
            throw DocumentError(reasons::kDamaged, "sheet " + part + " is missing");
    }
    std::vector<std::uint32_t> uses;
    for (const std::string& part : parts) {
        SheetWalker walker(package.out(), uses);
        package.walk(part, walker);
    }
    if (!strings.empty() && !uses.empty()) {
        SharedStringsWalker walker(package.out(), uses);
        package.walk(strings, walker);
    }
}

// Each slide in the presentation's order, followed by its notes page.
void readPowerPoint(Package& package, const std::string& main)
{
    IdListWalker slides(package.out(), package.budget(), Ns::Presentation, "sldId");
    package.walk(main, slides);
    const std::vector<Relationship> rels = package.relationships(main, {"slide"});
    std::vector<std::string> parts;
    for (const std::string& id : slides.ids) {
        if (const Relationship* r = byId(rels, id, "slide")) {
            if (!package.has(r->target))
                throw DocumentError(reasons::kDamaged, "slide " + r->target + " is missing");
            parts.push_back(r->target);
        }
    }
    for (const std::string& slide : parts) {
        SlideWalker walker(package.out(), false);
        package.walk(slide, walker);
        for (const Relationship& notes : package.relationships(slide, {"notesSlide"})) {
            SlideWalker notesWalker(package.out(), true);
            package.walk(notes.target, notesWalker);
            break;
        }
    }
}

// The package's office document, when its content type is a main type by the Default of its
// extension and no Override of its own types it otherwise.
std::pair<Application, std::string>
typedByDefault(Package& package, const std::vector<std::pair<std::string, Application>>& defaults)
{
    for (const Relationship& r : package.relationships("", {"officeDocument"})) {
        const std::size_t slash = r.target.rfind('/');
        const std::size_t dot = r.target.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            continue;
        const std::string extension = lowered(std::string_view(r.target).substr(dot + 1));
        for (const auto& [typed, application] : defaults) {
            if (typed != extension)
                continue;
            ContentTypesWalker own(package.out(), r.target);
            package.walk("[Content_Types].xml", own);
            if (own.partOverride)
                return {*own.partOverride, r.target};
            return {application, r.target};
        }
    }
    return {Application::None, {}};
}

} // namespace

void read(ZipContainer& zip, xml::Output& out)
{
    Package package(zip, out);
    ContentTypesWalker types(out);
    package.walk("[Content_Types].xml", types);
    Application application = types.application;
    std::string main = resolve("", types.mainPart);
    if (application == Application::None && !types.mainDefaults.empty())
        std::tie(application, main) = typedByDefault(package, types.mainDefaults);
    if (application == Application::None)
        throw NotADocument("a package without a Word, Excel or PowerPoint main part");
    if (application == Application::ExcelBinary)
        throw DocumentError(reasons::kUnreadable, "a binary Excel workbook");
    if (!package.has(main))
        throw DocumentError(reasons::kDamaged, "the main part " + main + " is missing");
    switch (application) {
    case Application::Word:
        return readWord(package, main);
    case Application::Excel:
        return readExcel(package, main);
    case Application::PowerPoint:
        return readPowerPoint(package, main);
    default:
        return;
    }
}

void walkPart(Part part, xml::ByteSource& source, xml::Output& out,
              std::vector<std::uint32_t>& uses)
{
    switch (part) {
    case Part::Word: {
        WordWalker walker(out);
        return xml::parse(source, walker, out);
    }
    case Part::Word2003: {
        WordWalker walker(out, Ns::Word2003);
        return xml::parse(source, walker, out);
    }
    case Part::Slide:
    case Part::Notes: {
        SlideWalker walker(out, part == Part::Notes);
        return xml::parse(source, walker, out);
    }
    case Part::Sheet: {
        SheetWalker walker(out, uses);
        return xml::parse(source, walker, out);
    }
    case Part::SharedStrings: {
        SharedStringsWalker walker(out, uses);
        return xml::parse(source, walker, out);
    }
    }
}

} // namespace documents::ooxml
