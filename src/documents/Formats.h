#pragma once

#include <span>
#include <string_view>

namespace documents {

// The formats the program reads, one row each:
//   ROW(kind, its name, how its first bytes tell it, its reader,
//       its MIME types (';' between them), the dialog's patterns for it (' ' between them))
// A file is the format of the first row whose test its first bytes pass, so a test that looks
// past a file's first bytes comes after those of the formats whose files may hold its marks.
// Adding a format is its reader, the function that tells it (in Sniff.cpp) and its row; the desktop
// entry and the AppStream metadata list its MIME types too, which a test holds against this table.
// A list macro, so each side takes the columns it links: the program the rows without their readers
// (formats()), the readers' module the readers (readDocument).
#define QUORVIX_DOCUMENT_FORMATS(ROW)                                                              \
    ROW(Zip, "Office Open XML, OpenDocument, a zip archive of them", startsAsZip, readOfficeZip,   \
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document;"                 \
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template;"                 \
        "application/vnd.ms-word.document.macroEnabled.12;"                                        \
        "application/vnd.ms-word.template.macroEnabled.12;"                                        \
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;"                       \
        "application/vnd.openxmlformats-officedocument.presentationml.presentation;"               \
        "application/vnd.oasis.opendocument.text;"                                                 \
        "application/vnd.oasis.opendocument.spreadsheet;"                                          \
        "application/vnd.oasis.opendocument.presentation;"                                         \
        "application/zip",                                                                         \
        "*.docx *.docm *.dotx *.dotm *.xlsx *.pptx *.odt *.ods *.odp *.zip")                       \
    ROW(Ole2, "Word, Excel and PowerPoint 97-2003 (a compound file)", startsAsCompoundFile,        \
        readCompoundFile,                                                                          \
        "application/msword;application/vnd.ms-excel;application/vnd.ms-powerpoint",               \
        "*.doc *.xls *.ppt")                                                                       \
    ROW(Rtf, "RTF", startsAsRtf, readRtf, "application/rtf;text/rtf", "*.rtf")                     \
    ROW(FlatOdf, "OpenDocument in one XML", isFlatOdf, readFlatOdf,                                \
        "application/vnd.oasis.opendocument.text-flat-xml;"                                        \
        "application/vnd.oasis.opendocument.spreadsheet-flat-xml;"                                 \
        "application/vnd.oasis.opendocument.presentation-flat-xml",                                \
        "*.fodt *.fods *.fodp")                                                                    \
    ROW(Pdf, "PDF", isPdf, readPdf, "application/pdf", "*.pdf")                                    \
    ROW(WordXml, "Word 2003 XML", isWordXml, readWordXml, "", "*.xml")

// What the first bytes of a file say it holds: Text for anything else, which is counted as a
// text file.
#define QUORVIX_FORMAT_KIND(kind, name, tells, reader, mimeTypes, patterns) kind,
enum class Kind { Text, QUORVIX_DOCUMENT_FORMATS(QUORVIX_FORMAT_KIND) };
#undef QUORVIX_FORMAT_KIND

// How a format is told from a file's first bytes (up to kSniffSize of them).
using Tells = bool (*)(std::span<const unsigned char> head);
#define QUORVIX_FORMAT_TELLS(kind, name, tells, reader, mimeTypes, patterns)                       \
    bool tells(std::span<const unsigned char> head);
QUORVIX_DOCUMENT_FORMATS(QUORVIX_FORMAT_TELLS)
#undef QUORVIX_FORMAT_TELLS

// A row of the table, but for its reader: the program knows every format without loading the
// readers' module, which holds them.
struct Format
{
    Kind kind;
    std::string_view name;
    Tells tells;
    std::string_view mimeTypes;
    std::string_view patterns;
};

std::span<const Format> formats();

} // namespace documents
