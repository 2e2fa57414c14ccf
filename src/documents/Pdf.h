#pragma once

#include "documents/Document.h"

namespace documents {

// Gives out the text of a PDF page by page, as Poppler extracts it in reading order, pages
// joined by '\n', with progress in pages. Poppler opens the file by input.path() itself; an
// input without a path (an archive's entry) is loaded into memory first, with progress in
// bytes. A stream throws DocumentError(kNeedsFile); a file Poppler cannot open kUnreadable, or
// NotADocument when its header is not at its first byte; one locked by a user password
// kEncrypted.
void readPdf(Input& input, TextSink& sink);

} // namespace documents
