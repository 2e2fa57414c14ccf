#include "documents/Document.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace documents {

namespace {

bool startsWith(std::span<const unsigned char> bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool holds(std::span<const unsigned char> bytes, std::string_view what)
{
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    return std::string_view(begin, bytes.size()).find(what) != std::string_view::npos;
}

} // namespace

// An OpenDocument file in one XML: its root element, in the OpenDocument office namespace, lies
// within the first few kilobytes (after the XML declaration). Any other XML stays text.
bool isFlatOdf(std::span<const unsigned char> head)
{
    if (startsWith(head, "\xEF\xBB\xBF"))
        head = head.subspan(3);
    return startsWith(head, "<?xml") && holds(head, "<office:document ") &&
           holds(head, "urn:oasis:names:tc:opendocument:xmlns:office:1.0");
}

// Poppler takes a PDF's header anywhere in its first 1,024 bytes (with a byte after it there),
// for what may stand before it: a blank line, a UTF-8 mark, a print job's header, a MacBinary
// one. A text that merely names the header is no PDF: past byte 0 the header must begin a line,
// blanks before it, or follow a NUL, which no text holds; and a file Poppler cannot open after
// all goes back to being text (see readPdf).
bool isPdf(std::span<const unsigned char> head)
{
    if (startsWith(head, "%PDF-"))
        return true;
    const auto* begin = reinterpret_cast<const char*>(head.data());
    const std::string_view window(begin, std::min<std::size_t>(head.size(), 1024));
    for (std::size_t at = window.find("%PDF-");
         at != std::string_view::npos && at + 5 < window.size();
         at = window.find("%PDF-", at + 1)) {
        const std::string_view before = window.substr(0, at);
        if (before.find('\0') != std::string_view::npos)
            return true;
        const std::size_t line = before.find_last_of("\r\n");
        std::string_view blanks = before.substr(line == std::string_view::npos ? 0 : line + 1);
        if (line == std::string_view::npos && blanks.starts_with("\xEF\xBB\xBF"))
            blanks.remove_prefix(3);
        if (blanks.find_first_not_of(" \t\f") == std::string_view::npos)
            return true;
    }
    return false;
}

// A Word 2003 XML document: its root is w:wordDocument (whatever its prefix), after the XML
// declaration, the mso-application instruction and any comments, in Word 2003's namespace.
bool isWordXml(std::span<const unsigned char> head)
{
    if (startsWith(head, "\xEF\xBB\xBF"))
        head = head.subspan(3);
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (!text.starts_with("<?xml") ||
        text.find("http://schemas.microsoft.com/office/word/2003/wordml") == text.npos)
        return false;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != text.npos) {
        if (text.substr(at, 2) == "<?" || text.substr(at, 4) == "<!--") {
            at = text.find(text[at + 1] == '?' ? "?>" : "-->", at);
            continue;
        }
        const std::size_t end = text.find_first_of(" \t\r\n/>", at);
        const std::string_view name = text.substr(at + 1, end == text.npos ? 0 : end - at - 1);
        return name.substr(name.find(':') + 1) == "wordDocument";
    }
    return false;
}

// A local file header: an empty zip (only its end record) holds no document.
bool startsAsZip(std::span<const unsigned char> head)
{
    return startsWith(head, "PK\x03\x04");
}

bool startsAsCompoundFile(std::span<const unsigned char> head)
{
    return startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

bool startsAsRtf(std::span<const unsigned char> head)
{
    return startsWith(head, "{\\rtf");
}

Kind sniff(std::span<const unsigned char> head)
{
    for (const Format& format : formats())
        if (format.tells(head))
            return format.kind;
    return Kind::Text;
}

} // namespace documents
