#pragma once

#include "documents/Document.h"

namespace documents {

// Reads a compound file (Kind::Ole2) into the sink, told by its streams: a Word 6 to 2003
// document (its body, tables, headers and footers, footnotes, endnotes, text boxes and field
// results, in document order), an Excel 5 to 2003 workbook or a PowerPoint 97-2003
// presentation (see Excel97.h, PowerPoint97.h). Throws DocumentError (kNeedsFile for a stream
// input, kEncrypted for a password-protected document, workbook, presentation or Office Open
// XML package, kDamaged, kUnreadable for a Word block older than Word 6's) and NotADocument,
// before any text, for a compound file of another kind.
void readCompoundFile(Input& input, TextSink& sink);

} // namespace documents
