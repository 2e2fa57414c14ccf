#pragma once

#include "documents/CompoundFile.h"

namespace documents {

// Whether a compound file holds an Excel 5 to 2003 workbook.
bool holdsWorkbook(const CompoundFile& file);

// Reads the workbook of a compound file into the sink: the text of each cell that shows text
// (a shared string once for every cell that uses it, a cell's own string, a formula's cached
// text), a line feed after each; no numbers, formulas, comments or sheet names. Throws
// DocumentError (kEncrypted for a workbook with a password, kUnreadable for a workbook older
// than Excel 5, kDamaged) and whatever the file or the sink throw.
void readWorkbook(CompoundFile& file, std::int64_t fileSize, TextSink& sink);

} // namespace documents
