#pragma once

// The events an XML part gives, written down so that two parsers' can be compared: used by the
// scanner's tests and by its differential fuzzer.

#include "documents/Document.h"
#include "documents/XmlScanner.h"
#include "documents/XmlText.h"
#include "support/Shown.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace documents::test {

// A part's bytes given out in pieces of one size, so that every boundary falls somewhere.
class XmlPieces : public xml::ByteSource
{
public:
    XmlPieces(std::string_view bytes, std::size_t piece) : m_bytes(bytes), m_piece(piece) {}
    std::size_t next(char* buffer, std::size_t size) override
    {
        const std::size_t n = std::min({size, m_piece, m_bytes.size() - m_at});
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::string_view m_bytes;
    std::size_t m_piece;
    std::size_t m_at = 0;
};

// One line per event; character data joined however the parser cut it, and written with its
// bytes outside printable ASCII escaped.
class XmlEventLog : public xml::Events
{
public:
    std::string log;

    void start(const xml::Name& name, const xml::Attributes& attributes) override
    {
        flush();
        log += "<" + nameOf(name);
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const xml::Attribute& a = attributes[i];
            log += " " + nameOf(a.name) + "=" + support::shown({a.value, a.size});
            if (std::strlen(a.value) != a.size)
                log += "(NUL inside)";
        }
        log += ">\n";
    }
    void end(const xml::Name& name) override
    {
        flush();
        log += "</" + nameOf(name) + ">\n";
    }
    void characters(std::string_view text) override { m_text.append(text); }

    void flush()
    {
        if (!m_text.empty())
            log += support::shown(m_text) + "\n";
        m_text.clear();
    }

private:
    static std::string nameOf(const xml::Name& name)
    {
        return std::to_string(static_cast<int>(name.ns)) + "{" + std::string(name.uri) + "}" +
               std::string(name.local);
    }

    std::string m_text;
};

class NullSink : public TextSink
{
public:
    void text(std::string_view) override {}
    void progress(std::int64_t, std::int64_t) override {}
};

// Which parser reads a part: the readers' own way (the scanner, which leaves some parts to
// Expat), or Expat alone, the reference the scanner is held to.
enum class Engine {
    Scanner,
    Expat,
};

// The events of a part read by one engine in pieces of that size, or "damaged" when the engine
// refuses it as damaged.
inline std::string xmlEventsOf(std::string_view xml, Engine engine, std::size_t piece)
{
    XmlPieces source(xml, piece);
    XmlEventLog events;
    NullSink sink;
    const std::int64_t done = 0;
    xml::Output out(sink, done, static_cast<std::int64_t>(xml.size()));
    try {
        if (engine == Engine::Expat)
            xml::parseWithExpat(source, {}, events, out);
        else
            xml::parseEvents(source, events, out);
    } catch (const DocumentError& e) {
        if (e.reason() != reasons::kDamaged)
            throw;
        return "damaged";
    }
    events.flush();
    return events.log;
}

} // namespace documents::test
