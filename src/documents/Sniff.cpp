#include "documents/Document.h"

#include <cstring>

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

bool startsAsPdf(std::span<const unsigned char> head)
{
    return startsWith(head, "%PDF-");
}

Kind sniff(std::span<const unsigned char> head)
{
    for (const Format& format : formats())
        if (format.tells(head))
            return format.kind;
    return Kind::Text;
}

} // namespace documents
