#pragma once

#include "documents/XmlText.h"
#include "documents/ZipContainer.h"

namespace documents::odf {

// Reads the OpenDocument text, spreadsheet, presentation or drawing of a package with a
// mimetype entry: content.xml, then the headers and footers of styles.xml's master pages.
// Throws NotADocument for another mimetype, DocumentError(kEncrypted) for an encrypted one.
void read(ZipContainer& zip, xml::Output& out);

// Walks one XML: a flat document (whose root must be office:document, else NotADocument), or
// a package's content.xml or styles.xml; headers says whether master pages' headers and
// footers count (a flat document tells by its own mimetype).
void walk(xml::ByteSource& source, xml::Output& out, bool flat, bool headers);

} // namespace documents::odf
