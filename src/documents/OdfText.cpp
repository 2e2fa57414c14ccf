#include "documents/OdfText.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace documents::odf {

namespace {

using xml::Attributes;
using xml::Ns;

// A repeat count as written, with a ceiling no sheet reaches (Calc's has 2^20 rows).
std::uint64_t countOf(const char* value, std::uint64_t absent)
{
    if (!value)
        return absent;
    std::uint64_t n = 0;
    const char* end = value + std::strlen(value);
    const auto [ptr, error] = std::from_chars(value, end, n);
    if (error != std::errc() || ptr != end)
        return absent;
    return std::min<std::uint64_t>(n, 1u << 24);
}

constexpr std::string_view kSpaces = "                                ";

// A sheet's page headers and footers are print decorations made of fields (the sheet's name,
// the page number), as in a workbook, where they are not read either.
bool isSpreadsheet(std::string_view type)
{
    return type.find("opendocument.spreadsheet") != std::string_view::npos;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text of office:body and of master pages' headers and footers: paragraphs and headings,
// with their white space collapsed as LibreOffice collapses it (text:s and text:tab stand for
// the spaces and tabs that count). Comments, deleted changes, generated note and list labels,
// index templates and alternative text of drawings are left out; in a spreadsheet, so are
// cells that hold anything but a string.
class OdfWalker : public xml::Walker
{
public:
    OdfWalker(xml::Output& out, bool flat, bool headers)
        : Walker(out), m_flat(flat), m_headers(headers)
    {
    }

protected:
    void onStart(Ns ns, std::string_view local, const Attributes& a) override
    {
        if (m_flat && !m_sawRoot) {
            m_sawRoot = true;
            if (ns != Ns::Office || local != "document")
                throw NotADocument("the XML is not an OpenDocument document");
            const char* type = a.find(Ns::Office, "mimetype");
            m_headers = !type || !isSpreadsheet(type);
        }
        switch (ns) {
        case Ns::Office:
            if (local == "body")
                ++m_regions;
            else if (local == "spreadsheet")
                m_spreadsheet = true;
            else if (local == "annotation" || local == "binary-data" || local == "forms" ||
                     local == "scripts" || local == "event-listeners")
                skipSubtree();
            return;
        case Ns::Style:
            if (isHeaderOrFooter(local)) {
                if (m_headers)
                    ++m_regions;
                else
                    skipSubtree();
            }
            return;
        case Ns::Text:
            return textStart(local, a);
        case Ns::Table:
            if (local == "table-cell" || local == "covered-table-cell") {
                const char* type = a.find(Ns::Office, "value-type");
                if (m_spreadsheet && type && std::strcmp(type, "string") != 0)
                    return skipSubtree();
                repeatStart(countOf(a.find(Ns::Table, "number-columns-repeated"), 1));
            } else if (local == "table-row") {
                repeatStart(countOf(a.find(Ns::Table, "number-rows-repeated"), 1));
            }
            return;
        case Ns::Svg:
            if (local == "title" || local == "desc")
                skipSubtree();
            return;
        default:
            return;
        }
    }

    void onEnd(Ns ns, std::string_view local) override
    {
        switch (ns) {
        case Ns::Office:
            if (local == "body" && m_regions > 0)
                --m_regions;
            return;
        case Ns::Style:
            if (isHeaderOrFooter(local) && m_regions > 0)
                --m_regions;
            return;
        case Ns::Text:
            if ((local == "p" || local == "h") && m_paragraphs > 0) {
                --m_paragraphs;
                if (m_regions > 0)
                    m_out.put('\n');
                m_lineStart = true;
                m_ignoreSpace = true;
            }
            return;
        case Ns::Table:
            if (local == "table-cell" || local == "covered-table-cell" || local == "table-row")
                repeatEnd();
            return;
        default:
            return;
        }
    }

    void onCharacters(std::string_view text) override
    {
        if (!counting())
            return;
        std::size_t i = 0;
        while (i < text.size()) {
            if (isSpace(text[i])) {
                if (!m_ignoreSpace)
                    put(" ");
                m_ignoreSpace = true;
                ++i;
                continue;
            }
            // Words parted by one space each collapse to themselves: they go out in one piece.
            // The only characters below '!' that XML text holds are the four white spaces.
            std::size_t j = i;
            for (;;) {
                while (j < text.size() && static_cast<unsigned char>(text[j]) > ' ')
                    ++j;
                if (j + 1 < text.size() && text[j] == ' ' &&
                    static_cast<unsigned char>(text[j + 1]) > ' ')
                    j += 2;
                else
                    break;
            }
            put(text.substr(i, j - i));
            m_ignoreSpace = false;
            i = j;
        }
    }

private:
    static bool isHeaderOrFooter(std::string_view local)
    {
        return local == "header" || local == "footer" || local == "header-left" ||
               local == "footer-left" || local == "header-first" || local == "footer-first";
    }

    bool counting() const { return m_regions > 0 && m_paragraphs > 0; }

    void put(std::string_view text)
    {
        m_out.put(text);
        m_lineStart = false;
    }

    void textStart(std::string_view local, const Attributes& a)
    {
        if (local == "p" || local == "h") {
            // A paragraph inside another (a note, a frame) breaks the outer one's line.
            if (m_paragraphs > 0 && !m_lineStart && m_regions > 0)
                m_out.put('\n');
            ++m_paragraphs;
            m_lineStart = true;
            m_ignoreSpace = true;
        } else if (!counting()) {
            if (local == "tracked-changes" || local == "note-citation" || local == "number")
                skipSubtree();
        } else if (local == "s") {
            const std::uint64_t n = countOf(a.find(Ns::Text, "c"), 1);
            if (n <= kSpaces.size())
                m_out.put(kSpaces.substr(0, n));
            else
                m_out.repeat(" ", n);
            m_lineStart = false;
            m_ignoreSpace = false;
        } else if (local == "tab") {
            put("\t");
            m_ignoreSpace = false;
        } else if (local == "line-break") {
            m_out.put('\n');
            m_lineStart = true;
            m_ignoreSpace = false;
        } else if (local == "tracked-changes" || local == "note-citation" || local == "number" ||
                   local == "hidden-text" ||
                   (local.size() > 7 && local.substr(local.size() - 7) == "-source")) {
            skipSubtree();
        }
    }

    void repeatStart(std::uint64_t times)
    {
        m_repeats.push_back(times);
        if (times > 1)
            m_out.beginCopy();
    }

    void repeatEnd()
    {
        if (m_repeats.empty())
            return;
        const std::uint64_t times = m_repeats.back();
        m_repeats.pop_back();
        if (times > 1)
            m_out.endCopy(times - 1);
    }

    bool m_flat;
    bool m_headers;
    bool m_sawRoot = false;
    bool m_spreadsheet = false;
    int m_regions = 0;
    int m_paragraphs = 0;
    bool m_lineStart = true; // nothing given since the last break
    // White space in the characters is one space, and none where the last thing given was one
    // or the paragraph begins; a space, tab or break written as an element is no white space
    // of the characters, so one that follows it counts. A paragraph's last space counts: that
    // is how LibreOffice writes it and reads it back.
    bool m_ignoreSpace = true;
    std::vector<std::uint64_t> m_repeats;
};

class ManifestWalker : public xml::Walker
{
public:
    using Walker::Walker;
    bool encrypted = false;

protected:
    void onStart(Ns ns, std::string_view local, const Attributes&) override
    {
        if (ns == Ns::Manifest && local == "encryption-data")
            encrypted = true;
    }
    void onEnd(Ns, std::string_view) override {}
    void onCharacters(std::string_view) override {}
};

bool isReadableType(std::string_view type)
{
    constexpr std::string_view prefix = "application/vnd.oasis.opendocument.";
    if (type.substr(0, prefix.size()) != prefix)
        return false;
    type.remove_prefix(prefix.size());
    for (const std::string_view kind : {"text", "spreadsheet", "presentation", "graphics"}) {
        if (type == kind || (type.substr(0, kind.size()) == kind &&
                             (type.substr(kind.size()) == "-template" ||
                              (kind == "text" && type.substr(kind.size()) == "-master"))))
            return true;
    }
    return false;
}

} // namespace

void walk(xml::ByteSource& source, xml::Output& out, bool flat, bool headers)
{
    OdfWalker walker(out, flat, headers);
    xml::parse(source, walker, out);
}

void read(ZipContainer& zip, xml::Output& out)
{
    std::string type(256, '\0');
    {
        std::unique_ptr<ZipContainer::Entry> mimetype = zip.open(*zip.find("mimetype"));
        std::size_t n = 0;
        while (n < type.size()) {
            const std::size_t got = mimetype->next(type.data() + n, type.size() - n);
            if (got == 0)
                break;
            n += got;
        }
        type.resize(n);
    }
    while (!type.empty() && isSpace(type.back()))
        type.pop_back();
    if (!isReadableType(type))
        throw NotADocument("a package of type " + type.substr(0, 80));

    if (const auto index = zip.find("META-INF/manifest.xml")) {
        ManifestWalker manifest(out);
        std::unique_ptr<ZipContainer::Entry> entry = zip.open(*index);
        xml::parse(*entry, manifest, out);
        if (manifest.encrypted)
            throw DocumentError(reasons::kEncrypted, "the manifest names encryption data");
    }
    const auto content = zip.find("content.xml");
    if (!content)
        throw DocumentError(reasons::kDamaged, "content.xml is missing");
    {
        std::unique_ptr<ZipContainer::Entry> entry = zip.open(*content);
        walk(*entry, out, false, false);
    }
    if (const auto styles = zip.find("styles.xml")) {
        std::unique_ptr<ZipContainer::Entry> entry = zip.open(*styles);
        walk(*entry, out, false, !isSpreadsheet(type));
    }
}

} // namespace documents::odf
