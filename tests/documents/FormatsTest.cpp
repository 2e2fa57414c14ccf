/*
 * Holds the table of document formats to three things outside it: the MIME types of the desktop
 * entry, the media types of the AppStream metadata, and the first bytes of a file of each kind.
 * The two type tests read their data file as plain text, cut the types out by string search and
 * compare them, sorted, with the table's own and text/plain. The last test tries every row on
 * every head, so a row that claims another kind's bytes fails just as one that misses its own.
 */
#include "documents/Formats.h"

#include "documents/Document.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string, so the test fails on its own expectation.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin < text.size()) {
        // The last part needs no separator after it: npos is cut down to the text's size.
        const std::size_t end = std::min(text.find(separator, begin), text.size());
        // Empty parts are dropped, so a semicolon that ends the list adds no type.
        if (end > begin)
            parts.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Plain text and each format's types, in order: the lists' own order means nothing.
std::vector<std::string> tableMimeTypes()
{
    std::vector<std::string> types{"text/plain"};
    for (const documents::Format& format : documents::formats())
        for (const std::string& type : split(format.mimeTypes, ';'))
            types.push_back(type);
    // Nothing is merged here: a type that two rows share would stand twice and match no list that
    // names it once.
    std::sort(types.begin(), types.end());
    return types;
}

std::vector<std::string> sorted(std::vector<std::string> types)
{
    std::sort(types.begin(), types.end());
    return types;
}

TEST(Formats, TheDesktopEntryOffersTheProgramForEveryTypeTheTableReads)
{
    const std::string entry = fileText(QUORVIX_DATA "/test.quorvix.Quorvix.desktop");
    // The line break in front keeps the key from matching the tail of a longer one, such as
    // X-MimeType.
    const std::string key = "\nMimeType=";
    const std::size_t begin = entry.find(key);
    ASSERT_NE(begin, std::string::npos) << "the desktop entry has no MimeType";
    const std::size_t from = begin + key.size();
    EXPECT_EQ(
        sorted(split(std::string_view(entry).substr(from, entry.find('\n', from) - from), ';')),
        tableMimeTypes());
}

TEST(Formats, TheAppStreamMetadataListsEveryTypeTheTableReads)
{
    const std::string metadata = fileText(QUORVIX_DATA "/test.quorvix.Quorvix.metainfo.xml");
    std::vector<std::string> types;
    const std::string open = "<mediatype>";
    for (std::size_t at = metadata.find(open); at != std::string::npos;
         at = metadata.find(open, at)) {
        // Stepping past the tag keeps the next search from finding the same one again.
        at += open.size();
        types.push_back(metadata.substr(at, metadata.find('<', at) - at));
    }
    EXPECT_EQ(sorted(types), tableMimeTypes());
}

TEST(Formats, EachRowIsWholeAndItsKindIsTheOneTheSnifferGives)
{
    // The first bytes of a file of each kind, as a real one begins.
    const std::map<documents::Kind, std::string> heads{
        {documents::Kind::Zip, std::string("PK\x03\x04\x14\0\0\0", 8)},
        {documents::Kind::FlatOdf,
         "<?xml version=\"1.0\"?>\n<office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"},
        {documents::Kind::Rtf, "{\\rtf1\\ansi hello}"},
        {documents::Kind::Pdf, "%PDF-1.7\n"},
        {documents::Kind::Ole2, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
        {documents::Kind::WordXml,
         "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Word.Document\"?>\n"
         "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\">"},
    };
    // A format added to the table without a head here stops the test.
    ASSERT_EQ(documents::formats().size(), heads.size());
    for (const documents::Format& format : documents::formats()) {
        EXPECT_FALSE(format.name.empty());
        EXPECT_FALSE(format.patterns.empty()) << format.name;
        ASSERT_TRUE(heads.count(format.kind)) << format.name;
        // Each format's own head is told by its row alone, whatever the rows' order.
        for (const auto& [kind, head] : heads) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
            EXPECT_EQ(format.tells({bytes, head.size()}), kind == format.kind)
                << format.name << " on the head of another format";
        }
    }
}

} // namespace
