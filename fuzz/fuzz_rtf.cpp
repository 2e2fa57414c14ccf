// The RTF reader on any bytes: it returns or throws DocumentError or NotADocument, nothing else;
// the text it gives is valid UTF-8; its progress never goes back nor beyond the file; and a
// stream handed out in reads of 1 to 7 bytes gives the same text as the file read in blocks.

#include "FuzzSupport.h"
#include "documents/Rtf.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The first fault in a UTF-8 text, or npos when there is none.
std::size_t firstInvalidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || i + length > text.size())
            return i;
        char32_t c = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if ((byte & 0xC0) != 0x80)
                return i;
            c = (c << 6) | (byte & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return i;
        i += length;
    }
    return std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto [file, stream] =
        fuzz::readAsFileAndStream(documents::readRtf, bytes, fuzz::UnknownTotal::Zero);
    for (const fuzz::Reading* reading : {&file, &stream}) {
        const std::size_t fault = firstInvalidUtf8(reading->text);
        FUZZ_CHECK(fault == std::string_view::npos, "invalid UTF-8 at " + std::to_string(fault) +
                                                        " of " + fuzz::shown(reading->text));
    }
    FUZZ_CHECK((stream.refused != nullptr) == (file.refused != nullptr),
               "a stream refused as a file was not");
    FUZZ_CHECK(stream.text == file.text, "the stream gave " + fuzz::shown(stream.text) +
                                             ", the file " + fuzz::shown(file.text));
    return 0;
}
