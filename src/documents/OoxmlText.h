#pragma once

#include "documents/XmlText.h"
#include "documents/ZipContainer.h"

#include <cstdint>
#include <vector>

namespace documents::ooxml {

// Reads the Word, Excel or PowerPoint document of a package that has [Content_Types].xml.
// Throws NotADocument for a package of anything else (before any text), DocumentError for a
// damaged one.
void read(ZipContainer& zip, xml::Output& out);

// The parts the walkers read, each by itself (for the fuzzer).
enum class Part {
    Word,          // a document, header, footer, footnotes or endnotes part
    Word2003,      // a whole Word 2003 XML document; NotADocument for any other root
    Slide,         // every shape's text
    Notes,         // the notes placeholder's text alone
    Sheet,         // inline strings and formula text; shared string uses are tallied
    SharedStrings, // each string as often as the tally says it is used
};

// Walks one part. uses is the tally of shared string uses (Sheet fills it, SharedStrings
// reads it).
void walkPart(Part part, xml::ByteSource& source, xml::Output& out,
              std::vector<std::uint32_t>& uses);

} // namespace documents::ooxml
