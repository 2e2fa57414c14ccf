#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Paragraphs of prose, Russian and English in turn, and the count a run must report for them
// with spaces skipped, whichever breaks a document puts between them.
struct Prose
{
    std::vector<std::string> paragraphs;
    std::int64_t expected = 0;
};

// Paragraphs of made-up sentences whose UTF-8 bytes, one line feed after each, come to at least
// bytes. The same bytes give the same paragraphs on every run.
Prose proseOf(std::uint64_t bytes);

// count English lines of at most 90 characters, plain ASCII.
Prose englishLines(int count);

// Each writes the paragraphs as a document of its kind and returns the file's bytes.
std::string docxOf(const Prose& prose);
std::string odtOf(const Prose& prose);
// RTF in Windows-1251: Russian as \'hh, characters outside the code page as \uN with a '?'.
std::string rtfOf(const Prose& prose);
// Word 97-2003: a compound file whose WordDocument stream holds one Unicode piece.
std::string docOf(const Prose& prose);
// Excel 97-2003: each paragraph a cell's shared string, a column of 65536 rows a sheet.
std::string xlsOf(const Prose& prose);
// PowerPoint 97-2003: 20 paragraphs a slide, in 4 text boxes of 5 paragraphs each.
std::string pptOf(const Prose& prose);
// A zip of files .txt files, deflated, the paragraphs shared out among them in turn, each with
// a line feed after it: its count is the paragraphs' own.
std::string zipOfTexts(const Prose& prose, int files);
// Each paragraph a line, linesPerPage lines a page, one text object a page, in base-14
// Helvetica.
std::string pdfOf(const Prose& prose, int linesPerPage);

// Writes bytes to path. Throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& bytes);

} // namespace bench
