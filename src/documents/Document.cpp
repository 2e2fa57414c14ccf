/*
 * Passes a document to the one reader listed for its kind, using a table expanded from the format
 * list.
 */
#include "documents/Document.h"

#include "documents/OfficeZip.h"
#include "documents/Pdf.h"
#include "documents/Rtf.h"
#include "documents/WordBinary.h"

namespace documents {

void readDocument(Kind kind, Input& input, TextSink& sink)
{
    using Reader = void (*)(Input&, TextSink&);
    static constexpr struct
    {
        Kind kind;
        Reader read;
    } readers[] = {
#define QUORVIX_FORMAT_READER(kind, name, tells, reader, mimeTypes, patterns) {Kind::kind, reader},
        QUORVIX_DOCUMENT_FORMATS(QUORVIX_FORMAT_READER)
#undef QUORVIX_FORMAT_READER
    };
    for (const auto& reader : readers)
        if (reader.kind == kind)
            return reader.read(input, sink);
    // Kind::Text has no row in the list, so it matches no reader and ends up here.
    throw NotADocument("no reader for this kind of file");
}

} // namespace documents
