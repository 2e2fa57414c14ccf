#pragma once

#include "documents/Document.h"

namespace documents {

// Reads a compound file (Kind::Ole2) that holds a Word 6 to 2003 document into the sink: its
// body, tables, headers and footers, footnotes, endnotes, text boxes and field results, in
// document order. Throws DocumentError (kNeedsFile for a stream input, kEncrypted for a
// password-protected Word or Office Open XML document, kDamaged, kUnreadable for a block older
// than Word 6's) and NotADocument, before any text, for a compound file of another kind.
void readCompoundFile(Input& input, TextSink& sink);

} // namespace documents
