/*
 * Turns an office document into text for the sink: a zip goes to a reader chosen by the entries it
 * holds, while a single XML is parsed straight from the input. Each path wraps the sink in an
 * output, walks the document, then finishes the output before the last progress report; an
 * exception skips both.
 */
#include "documents/OfficeZip.h"

#include "documents/OdfText.h"
#include "documents/OoxmlText.h"
#include "documents/XmlText.h"
#include "documents/ZipContainer.h"

#include <algorithm>

namespace documents {

namespace {

// The input read in order, from a file at offsets or from a stream.
class InputSource : public xml::ByteSource
{
public:
    // A negative size marks a stream; an empty file, of size 0, is still read at offsets.
    explicit InputSource(Input& input) : m_input(input), m_file(input.size() >= 0) {}

    std::size_t next(char* buffer, std::size_t size) override
    {
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        const std::size_t n =
            m_file ? m_input.readAt(m_done, bytes, size) : m_input.read(bytes, size);
        m_done += static_cast<std::int64_t>(n);
        return n;
    }

    // By reference, so a holder sees the count grow with each next().
    const std::int64_t& done() const { return m_done; }

private:
    Input& m_input;
    bool m_file;
    std::int64_t m_done = 0;
};

} // namespace

void readOfficeZip(Input& input, TextSink& sink)
{
    ZipContainer zip(input);
    xml::Output out(sink, zip.consumed(), zip.size());
    // Tested first, so a package with both entries is read as Office Open XML.
    if (zip.find("[Content_Types].xml"))
        ooxml::read(zip, out);
    else if (zip.find("mimetype"))
        odf::read(zip, out);
    else
        throw NotADocument("a zip with neither [Content_Types].xml nor mimetype");
    out.finish();
    sink.progress(zip.size(), zip.size());
}

void readFlatOdf(Input& input, TextSink& sink)
{
    InputSource source(input);
    xml::Output out(sink, source.done(), input.size());
    odf::walk(source, out, true, true);
    out.finish();
    // A stream has no size, so its bytes read also serve as the total: 500 of 500.
    sink.progress(source.done(), input.size() >= 0 ? input.size() : source.done());
}

void readWordXml(Input& input, TextSink& sink)
{
    InputSource source(input);
    xml::Output out(sink, source.done(), input.size());
    // walkPart needs a tally to bind to, but its Word2003 case leaves it untouched.
    std::vector<std::uint32_t> unused;
    ooxml::walkPart(ooxml::Part::Word2003, source, out, unused);
    out.finish();
    sink.progress(source.done(), input.size() >= 0 ? input.size() : source.done());
}

} // namespace documents
