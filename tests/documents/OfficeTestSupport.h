/*
 * Builds office packages in memory and reads them back as text, for the tests of the zip reader.
 * The string helpers write the parts a package needs to be found and typed, wordPackage and
 * odfPackage put them into a ZipBuilder that the caller may still add to, and readZipText runs the
 * finished bytes through readOfficeZip into a collecting sink. A second group makes entries that
 * inflate to gigabytes while only their compressed bytes are held in memory.
 */
#pragma once

#include "documents/DocumentTestSupport.h"
#include "documents/OfficeZip.h"
#include "documents/ZipBuilder.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace documents::test {

inline const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline const char* const kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// It ends in a slash because relationships appends the short type name, such as "header", to it.
inline const char* const kRelTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The part name starts with a slash, as package part names do. Other .xml parts fall to the
// Default, application/xml, so this one alone is marked as the main part.
inline std::string contentTypes(const std::string& mainPart, const std::string& type)
{
    return "<?xml version=\"1.0\"?><Types "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"" +
           mainPart + "\" ContentType=\"" + type + "\"/></Types>";
}

inline std::string relationships(const std::vector<std::pair<std::string, std::string>>& typeTarget)
{
    std::string out =
        std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"") + kRelsNs + "\">";
    // Ids follow the order of the list from rId1 on, and callers write those ids into their XML by
    // hand. Putting an entry in front of others shifts them.
    int id = 1;
    for (const auto& [type, target] : typeTarget) {
        out += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + kRelTypes + type +
               "\" Target=\"" + target + "\"/>";
    }
    return out + "</Relationships>";
}

// A Word document whose body holds the given WordprocessingML; more parts may be added.
inline ZipBuilder wordPackage(const std::string& body)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml",
            contentTypes("/word/document.xml", "application/vnd.openxmlformats-officedocument."
                                               "wordprocessingml.document.main+xml"));
    zip.add("word/document.xml",
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                        "<w:document xmlns:w=\"") +
                kW +
                "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
                " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
                " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">"
                "<w:body>" +
                body + "</w:body></w:document>");
    return zip;
}

// The leading space lets this follow an element's name directly.
inline const char* const kOdfNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// An OpenDocument package of this type whose content.xml holds content in its body.
inline ZipBuilder odfPackage(const std::string& mimetype, const std::string& content,
                             const std::string& manifest = "")
{
    ZipBuilder zip;
    // OpenDocument wants the mimetype entry first in the package and not compressed, so it must be
    // added before the others.
    zip.add("mimetype", mimetype, false);
    if (!manifest.empty())
        zip.add("META-INF/manifest.xml", manifest);
    zip.add("content.xml", "<office:document-content" + std::string(kOdfNamespaces) +
                               "><office:body>" + content +
                               "</office:body></office:document-content>");
    return zip;
}

inline std::string readZipText(const std::string& bytes)
{
    MemoryInput input(bytes);
    CollectingSink sink;
    readOfficeZip(input, sink);
    return sink.collected();
}

// The lines of a text that hold something, in order: breaks normalised.
inline std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        // Each carriage return and line feed is a break of its own. The pair "\r\n" leaves an
        // empty line between the two, which is dropped: "a\r\n\r\nb" gives a and b.
        if (c == '\n' || c == '\r') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a break after it still counts.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

inline std::vector<std::string> sortedLinesOf(const std::string& text)
{
    std::vector<std::string> lines = linesOf(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// An entry that inflates to size bytes: head, then the filler block over and over. Each block
// is deflated once and its bytes repeated, which a full flush makes a valid stream.
inline ZipBuilder::Entry bomb(const std::string& name, const std::string& head,
                              const std::string& filler, std::uint64_t size)
{
    ZipBuilder::Entry e;
    e.name = name;
    e.method = 8;
    // A full flush ends on a byte boundary and forgets what came before, so no later block refers
    // back across it.
    e.stored = deflated(head, Z_FULL_FLUSH);
    const std::string block = deflated(filler, Z_FULL_FLUSH);
    // The division rounds down, so the entry may fall short of size by less than one filler. The
    // filler must not be empty, and head must not be longer than size, since the subtraction is
    // unsigned.
    const std::uint64_t blocks = (size - head.size()) / filler.size();
    e.stored.reserve(e.stored.size() + blocks * block.size() + 16);
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), head.size());
    const auto blockCrc = crc32(0, reinterpret_cast<const Bytef*>(filler.data()), filler.size());
    for (std::uint64_t i = 0; i < blocks; ++i) {
        e.stored += block;
        // Combining the two checksums by length gives that of the joined text without running over
        // gigabytes of it.
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(filler.size()));
    }
    // The empty finishing block is what ends the deflate stream.
    e.stored += deflated("", Z_FINISH);
    e.size = head.size() + blocks * filler.size();
    e.crc = static_cast<std::uint32_t>(crc);
    return e;
}

inline std::string wordBomb(const std::string& head, const std::string& filler)
{
    ZipBuilder zip;
    zip.add("[Content_Types].xml",
            contentTypes("/word/document.xml", "application/vnd.openxmlformats-officedocument."
                                               "wordprocessingml.document.main+xml"));
    // Ten times 2^30 bytes, 10 GiB. The part ends with the filler, with no closing tags after it.
    zip.addRaw(bomb("word/document.xml", head, filler, std::uint64_t{10} << 30));
    return zip.bytes();
}

} // namespace documents::test
