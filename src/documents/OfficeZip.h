#pragma once

#include "documents/Document.h"

namespace documents {

// Reads an Office Open XML (Word, Excel, PowerPoint) or OpenDocument package, told by its
// [Content_Types].xml or mimetype entry. Throws NotADocument for any other zip, before any
// text; DocumentError for a stream (kNeedsFile), an encrypted (kEncrypted) or a damaged one.
void readOfficeZip(Input& input, TextSink& sink);

// Reads an OpenDocument file in one XML (.fodt, .fods, .fodp), from a file or a stream.
// Throws NotADocument when its root is not office:document, DocumentError when damaged.
void readFlatOdf(Input& input, TextSink& sink);

// Reads a Word 2003 XML document (w:wordDocument), from a file or a stream. Throws
// NotADocument when its root is not that, DocumentError when damaged.
void readWordXml(Input& input, TextSink& sink);

} // namespace documents
