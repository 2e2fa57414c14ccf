// One XML part fed straight to a text walker, in pieces of a size the input chooses, so that
// the pieces' edges fall anywhere in a tag, a character or an escape. The first byte picks the
// walker (its low three bits) and the piece size (the rest). The walker returns or throws
// DocumentError (or NotADocument for a flat document's root), and gives out valid UTF-8, the
// same whatever the pieces.

#include "FuzzSupport.h"
#include "documents/OdfText.h"
#include "documents/OoxmlText.h"
#include "documents/XmlEvents.h"
#include "documents/XmlText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Collect : public documents::TextSink
{
public:
    std::string kept;
    std::uint64_t total = 0;
    void text(std::string_view utf8) override
    {
        if (kept.size() < (1u << 20))
            kept.append(utf8.substr(0, (1u << 20) - kept.size()));
        total += utf8.size();
    }
    void progress(std::int64_t, std::int64_t) override {}
};

// What the walker gave, or how it failed.
std::string walked(int kind, std::string_view xml, std::size_t piece)
{
    documents::test::XmlPieces source(xml, piece);
    Collect sink;
    const std::int64_t done = 0;
    documents::xml::Output out(sink, done, static_cast<std::int64_t>(xml.size()));
    // Each of the first strings used once to thrice, so that repeats are exercised.
    std::vector<std::uint32_t> uses{1, 2, 3, 1, 0, 2, 1, 1};
    try {
        switch (kind) {
        case 0:
            documents::ooxml::walkPart(documents::ooxml::Part::Word, source, out, uses);
            break;
        case 1:
            documents::ooxml::walkPart(documents::ooxml::Part::Slide, source, out, uses);
            break;
        case 2:
            documents::ooxml::walkPart(documents::ooxml::Part::Notes, source, out, uses);
            break;
        case 3:
            documents::ooxml::walkPart(documents::ooxml::Part::Sheet, source, out, uses);
            break;
        case 4:
            documents::ooxml::walkPart(documents::ooxml::Part::SharedStrings, source, out, uses);
            break;
        case 5:
            documents::odf::walk(source, out, true, true);
            break;
        default:
            documents::odf::walk(source, out, false, kind == 6);
            break;
        }
        out.finish();
    } catch (const documents::DocumentError& e) {
        return "error: " + std::string(e.what());
    } catch (const documents::NotADocument&) {
        FUZZ_CHECK(sink.total == 0, "text before NotADocument");
        return "not a document";
    }
    return sink.kept + "#" + std::to_string(sink.total);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] & 7;
    const std::size_t piece = 1 + (data[0] >> 3);
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string inPieces = walked(kind, xml, piece);
    const std::string whole = walked(kind, xml, 64 * 1024);
    // Errors name where they were found, which pieces may move; the text may not change.
    if (inPieces.rfind("error: ", 0) != 0 || whole.rfind("error: ", 0) != 0)
        FUZZ_CHECK(inPieces == whole, "pieces of " + std::to_string(piece) + " gave " +
                                          fuzz::shown(inPieces.substr(0, 300)) + ", whole gave " +
                                          fuzz::shown(whole.substr(0, 300)));
    FUZZ_CHECK(fuzz::isUtf8(whole, true),
               "text is not UTF-8: " + fuzz::shown(whole.substr(0, 300)));
    return 0;
}
