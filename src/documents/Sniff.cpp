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

// An OpenDocument file in one XML: its root element, in the OpenDocument office namespace, lies
// within the first few kilobytes (after the XML declaration). Any other XML stays text.
bool isFlatOdf(std::span<const unsigned char> head)
{
    if (startsWith(head, "\xEF\xBB\xBF"))
        head = head.subspan(3);
    return startsWith(head, "<?xml") && holds(head, "<office:document ") &&
           holds(head, "urn:oasis:names:tc:opendocument:xmlns:office:1.0");
}

} // namespace

Kind sniff(std::span<const unsigned char> head)
{
    // A local file header: an empty zip (only its end record) holds no document.
    if (startsWith(head, "PK\x03\x04"))
        return Kind::Zip;
    if (startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return Kind::Ole2;
    if (startsWith(head, "{\\rtf"))
        return Kind::Rtf;
    if (startsWith(head, "%PDF-"))
        return Kind::Pdf;
    if (isFlatOdf(head))
        return Kind::FlatOdf;
    return Kind::Text;
}

} // namespace documents
