// A Word 2003 XML document, whatever its bytes. The reader returns or throws DocumentError or
// NotADocument, nothing else, and the latter before any text; the text it gives is valid UTF-8;
// its progress never goes back nor beyond the file; and a stream handed out in reads of 1 to 7
// bytes gives the same text as the file read in blocks, or fails as the file does.

#include "FuzzSupport.h"
#include "documents/OfficeZip.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The text read, or "refused: " and how.
std::string outcomeOf(const fuzz::Reading& reading)
{
    if (reading.refused)
        return std::string("refused: ") + reading.refused;
    FUZZ_CHECK(fuzz::isUtf8(reading.text, false),
               "text is not UTF-8: " + fuzz::shown(reading.text.substr(0, 300)));
    return reading.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto [file, stream] =
        fuzz::readAsFileAndStream(documents::readWordXml, bytes, fuzz::UnknownTotal::Negative);
    const std::string fromFile = outcomeOf(file);
    const std::string fromStream = outcomeOf(stream);
    FUZZ_CHECK(fromStream == fromFile, "the stream gave " + fuzz::shown(fromStream.substr(0, 300)) +
                                           ", the file " + fuzz::shown(fromFile.substr(0, 300)));
    return 0;
}
