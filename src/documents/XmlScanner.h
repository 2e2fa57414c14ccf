#pragma once

#include "documents/XmlText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the scanner and the Expat path share, and what the tests that hold the scanner to Expat
// call; not for the readers.
namespace documents::xml {

// Far beyond any real office part, and small enough that the parsers' buffers stay bounded:
// an unfinished token (a tag, a comment) is kept whole, and an entry per open element.
constexpr int kMaxDepth = 4096;
constexpr std::int64_t kMaxToken = 8 * 1024 * 1024;
constexpr int kChunk = 64 * 1024;

Ns namespaceOf(std::string_view uri);

// The innermost binding of a prefix, where bindings (each a prefix and a uri) are kept
// innermost last as both parsers keep them; nullptr for a prefix not declared.
template <class Bindings>
const typename Bindings::value_type* innermostBinding(const Bindings& bindings,
                                                      std::string_view prefix)
{
    for (auto b = bindings.rbegin(); b != bindings.rend(); ++b) {
        if (b->prefix == prefix)
            return &*b;
    }
    return nullptr;
}

// Scope::uriOf over such bindings: an empty uri (xmlns="") undeclares the prefix.
template <class Bindings>
std::optional<std::string_view> boundUri(const Bindings& bindings, std::string_view prefix)
{
    const auto* binding = innermostBinding(bindings, prefix);
    if (!binding || binding->uri.empty())
        return std::nullopt;
    return std::string_view(binding->uri);
}

// Scans a part into the events. Returns false, having given out nothing, for a part whose
// prolog it leaves to Expat (a DOCTYPE, an unusual XML declaration, a byte order mark, damage
// before the root): read then holds every byte it took from the source.
bool scan(ByteSource& source, Events& events, Output& out, std::string& read);

// Parses with Expat, which takes the bytes already read before the rest of the source.
void parseWithExpat(ByteSource& source, std::string_view read, Events& events, Output& out);

} // namespace documents::xml
