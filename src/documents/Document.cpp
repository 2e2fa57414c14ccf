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
        {Kind::Zip, readOfficeZip}, {Kind::FlatOdf, readFlatOdf},   {Kind::Rtf, readRtf},
        {Kind::Pdf, readPdf},       {Kind::Ole2, readCompoundFile}, {Kind::WordXml, readWordXml},
    };
    for (const auto& reader : readers)
        if (reader.kind == kind)
            return reader.read(input, sink);
    throw NotADocument("no reader for this kind of file");
}

} // namespace documents
