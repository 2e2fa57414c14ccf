#pragma once

#include "documents/Document.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents::xml {

// The namespaces the office walkers tell apart; anything else is Other, a name without one None.
enum class Ns : unsigned char {
    None,
    Other,
    Word,          // WordprocessingML
    Word2003,      // Word 2003 XML's WordprocessingML
    Annotation,    // Word 2003 XML's aml: (revisions, comments, bookmarks)
    Drawing,       // DrawingML
    Presentation,  // PresentationML
    Sheet,         // SpreadsheetML
    Relationships, // officeDocument relationships (r:id)
    Compatibility, // markup compatibility (mc:AlternateContent)
    PackageRels,   // a package's .rels parts
    ContentTypes,  // [Content_Types].xml
    Office,        // OpenDocument office:
    Text,          // text:
    Table,         // table:
    Draw,          // draw:
    Style,         // style:
    Show,          // presentation:
    Svg,           // svg:
    Manifest,      // manifest:
};

// An element's or an attribute's name, namespace resolved: uri is empty for a name in no
// namespace, and Ns tells apart the namespaces the walkers know.
struct Name
{
    Ns ns;
    std::string_view uri;
    std::string_view local;
};

struct Attribute
{
    Name name;
    // The value with its references decoded and its white space normalised, NUL-terminated.
    const char* value;
    std::size_t size;
};

// The namespace declarations in scope at an element, for the prefixes that attribute values
// name (mc:Choice's Requires).
class Scope
{
public:
    virtual ~Scope() = default;
    // The namespace the prefix is bound to, or nullopt for a prefix not declared.
    virtual std::optional<std::string_view> uriOf(std::string_view prefix) const = 0;
};

// An element's attributes, namespace declarations left out.
class Attributes
{
public:
    Attributes(const Attribute* items, std::size_t count, const Scope* scope = nullptr)
        : m_items(items), m_count(count), m_scope(scope)
    {
    }
    // The value of the attribute, or nullptr when the element has none.
    const char* find(Ns ns, std::string_view local) const;
    // The namespace a prefix is bound to at this element, or nullopt when it is not declared.
    std::optional<std::string_view> uriOf(std::string_view prefix) const
    {
        return m_scope ? m_scope->uriOf(prefix) : std::nullopt;
    }

    std::size_t size() const { return m_count; }
    const Attribute& operator[](std::size_t i) const { return m_items[i]; }

private:
    const Attribute* m_items;
    std::size_t m_count;
    const Scope* m_scope;
};

// A source of the bytes of one XML part, read in order.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Up to size bytes; 0 at the end. Throws DocumentError for a damaged part.
    virtual std::size_t next(char* buffer, std::size_t size) = 0;
};

// Where the walkers' text goes: a stretch of some KiB handed to the sink between parsed chunks,
// never from inside the parser, so that a sink that throws unwinds through no C code. Text an
// element repeats (a spreadsheet cell or row shown several times, a run of N spaces) is kept
// aside and given out again by the parse loop, paced like the rest.
class Output
{
public:
    // done points at the count of input bytes consumed so far, total is the input's size.
    Output(TextSink& sink, const std::int64_t& done, std::int64_t total);

    void put(std::string_view text);
    void put(char c);
    // One code point as UTF-8; anything that is not a Unicode scalar value becomes U+FFFD.
    void putCodePoint(char32_t c);

    // Starts keeping a copy of what is put from now on, for an element that repeats.
    void beginCopy();
    // Stops keeping the copy begun last and asks for times more copies of it. A copy over
    // kMaxCopy bytes is given out only once.
    void endCopy(std::uint64_t times);
    // Asks for times copies of text, given out by the parse loop.
    void repeat(std::string_view text, std::uint64_t times);

    bool hasRepeats() const { return !m_repeats.empty(); }
    // Gives out the asked-for copies, handing stretches to the sink as they fill.
    void drainRepeats();
    // Hands the stretch to the sink when it has grown, and tells the sink how far the reading is.
    void pace();
    // Hands whatever is left to the sink.
    void finish();

    static constexpr std::size_t kStretch = 16 * 1024;
    static constexpr std::size_t kMaxCopy = 1024 * 1024;

private:
    struct Copy
    {
        std::string text;
        bool whole = true;
    };
    struct Repeat
    {
        std::string text;
        std::uint64_t times;
    };
    void keep(std::string_view text);

    TextSink& m_sink;
    const std::int64_t& m_done;
    std::int64_t m_total;
    std::string m_stretch;
    std::vector<Copy> m_copies;
    std::vector<Repeat> m_repeats;
};

// Receives one part's elements and text, namespace resolved. A walker skips whole subtrees
// (comments, deleted text) with skipSubtree() and reads alternate content once: the first
// mc:Choice whose required namespaces it understands, else the mc:Fallback.
class Walker
{
public:
    explicit Walker(Output& out) : m_out(out) {}
    virtual ~Walker() = default;

    void start(Ns ns, std::string_view local, const Attributes& attributes);
    void end(Ns ns, std::string_view local);
    void characters(std::string_view text);

protected:
    virtual void onStart(Ns ns, std::string_view local, const Attributes& attributes) = 0;
    virtual void onEnd(Ns ns, std::string_view local) = 0;
    virtual void onCharacters(std::string_view text) = 0;
    // Called from onStart: the element being started and everything in it is left out.
    void skipSubtree() { m_skipFrom = m_depth; }

    Output& m_out;

private:
    bool understood(const Attributes& choice) const;

    int m_depth = 0;
    int m_skipFrom = -1;
    std::vector<bool> m_choiceTaken;
};

// What a parser gives for one part, in document order. Character data may come in pieces of
// any size.
class Events
{
public:
    virtual ~Events() = default;
    virtual void start(const Name& name, const Attributes& attributes) = 0;
    virtual void end(const Name& name) = 0;
    virtual void characters(std::string_view text) = 0;
};

// Parses one XML part into the events, pacing the output between chunks: the scanner of this
// library reads it, and leaves a part whose prolog it does not vouch for (a DOCTYPE) to Expat.
// Throws DocumentError(kDamaged) for malformed XML, a DOCTYPE that declares entities, nesting or
// a single token beyond any real document's; lets what the source, the events or the sink throw
// pass.
void parseEvents(ByteSource& source, Events& events, Output& out);

// The same for a walker.
void parse(ByteSource& source, Walker& walker, Output& out);

} // namespace documents::xml
