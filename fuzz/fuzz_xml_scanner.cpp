// The office XML scanner against Expat on the same bytes. The first byte picks the size of the
// pieces the scanner is fed in (Expat takes the part whole); the rest is the part. Where Expat
// accepts, the scanner must give the same events; where Expat refuses the part as damaged, so
// must the scanner.

#include "FuzzSupport.h"
#include "documents/XmlEvents.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0];
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    using documents::test::Engine;
    const std::string expat = documents::test::xmlEventsOf(xml, Engine::Expat, 64 * 1024);
    const std::string scanner = documents::test::xmlEventsOf(xml, Engine::Scanner, piece);
    FUZZ_CHECK(scanner == expat, "in pieces of " + std::to_string(piece) + " the scanner gave " +
                                     fuzz::shown(scanner.substr(0, 600)) + ", Expat gave " +
                                     fuzz::shown(expat.substr(0, 600)) + " for " +
                                     fuzz::shown(xml.substr(0, 600)));
    return 0;
}
