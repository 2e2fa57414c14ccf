#pragma once

#include "documents/WordBinary.h"
#include "documents/DocumentTestSupport.h"

#include <sstream>
#include <string>
#include <vector>

namespace documents::test {

// What the compound-file reader made of some bytes: their text, or why it has none.
struct CompoundOutcome
{
    bool read = false;
    bool notDocument = false;
    std::string text;
    std::string reason;
};

inline CompoundOutcome readCompoundBytes(std::string bytes)
{
    MemoryInput input(std::move(bytes));
    CollectingSink sink;
    CompoundOutcome outcome;
    try {
        documents::readCompoundFile(input, sink);
        outcome.read = true;
    } catch (const DocumentError& error) {
        outcome.reason = error.reason();
    } catch (const NotADocument&) {
        outcome.notDocument = true;
    }
    outcome.text = sink.collected();
    return outcome;
}

// The non-empty lines of a text: what a reader sees, whichever breaks stand between them.
inline std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

} // namespace documents::test
