/*
 * Turns the bytes of one XML part into namespace-resolved start, end and text events, and buffers
 * the text that walkers emit. parseEvents tries scan first and, when it declines, passes the bytes
 * already read to parseWithExpat, whose callbacks share one Context. Walker sits behind those
 * events and filters out skipped subtrees and the unused branches of alternate content. Output
 * collects text into stretches for the sink; when an element's start or end queues repeats, Expat
 * is suspended so that they go out before the text that follows.
 */
#include "documents/XmlText.h"

#include "documents/Characters.h"
#include "documents/XmlScanner.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <expat.h>
#include <memory>
#include <new>

namespace documents::xml {

namespace {

// Expat joins a namespace and a local name with this; it cannot occur in an XML 1.0 name or URI.
constexpr char kSeparator = '\x01';

// Matched byte for byte by namespaceOf, so a uri that differs in case or by a trailing slash is
// not found.
struct KnownNamespace
{
    std::string_view uri;
    Ns ns;
};

// Transitional and strict Office Open XML share local names, so both map to the same Ns.
constexpr KnownNamespace kNamespaces[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", Ns::Word},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", Ns::Word},
    {"http://schemas.microsoft.com/office/word/2003/wordml", Ns::Word2003},
    {"http://schemas.microsoft.com/aml/2001/core", Ns::Annotation},
    {"http://schemas.openxmlformats.org/drawingml/2006/main", Ns::Drawing},
    {"http://purl.oclc.org/ooxml/drawingml/main", Ns::Drawing},
    {"http://schemas.openxmlformats.org/presentationml/2006/main", Ns::Presentation},
    {"http://purl.oclc.org/ooxml/presentationml/main", Ns::Presentation},
    {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", Ns::Sheet},
    {"http://purl.oclc.org/ooxml/spreadsheetml/main", Ns::Sheet},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", Ns::Relationships},
    {"http://purl.oclc.org/ooxml/officeDocument/relationships", Ns::Relationships},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", Ns::Compatibility},
    {"http://schemas.openxmlformats.org/package/2006/relationships", Ns::PackageRels},
    {"http://schemas.openxmlformats.org/package/2006/content-types", Ns::ContentTypes},
    {"urn:oasis:names:tc:opendocument:xmlns:office:1.0", Ns::Office},
    {"urn:oasis:names:tc:opendocument:xmlns:text:1.0", Ns::Text},
    {"urn:oasis:names:tc:opendocument:xmlns:table:1.0", Ns::Table},
    {"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0", Ns::Draw},
    {"urn:oasis:names:tc:opendocument:xmlns:style:1.0", Ns::Style},
    {"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0", Ns::Show},
    {"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0", Ns::Svg},
    {"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0", Ns::Manifest},
};

// Namespaces whose markup, though no walker tells it apart, holds only what the walkers read
// (a text box's w:txbxContent in a Word shape, group or canvas): a Choice that requires them
// is read rather than its Fallback. Markup of any other namespace a walker does not tell apart
// may hold what it does not read (an emoji's w16se:symEx), so its Fallback is read instead.
constexpr std::string_view kUnderstoodWrappers[] = {
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
    "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingShape",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup",
    "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas",
};

// Exactly the four characters XML counts as white space; std::isspace would also accept vertical
// tab and form feed and depends on the locale.
bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Expat's expanded name: the namespace, the separator and the local name, or the local name
// alone. Namespaces repeat from one element to the next, so the last few found are looked at
// before the table.
class NameSplitter
{
public:
    // The views in the result point into expanded, which Expat owns, so they hold only for the
    // duration of the callback. With a namespace urn:x and a local name p, Expat passes urn:x, the
    // separator and p, and the cut falls at index 5.
    Name split(const char* expanded)
    {
        const std::string_view whole(expanded);
        const std::size_t cut = whole.find(kSeparator);
        if (cut == std::string_view::npos)
            return {Ns::None, {}, whole};
        const std::string_view uri = whole.substr(0, cut);
        return {lookup(uri), uri, whole.substr(cut + 1)};
    }

private:
    // Ns::Other is remembered like any other answer, so a namespace missing from the table does
    // not cost a full table search for each of its elements.
    Ns lookup(std::string_view uri)
    {
        for (const Recent& r : m_recent) {
            if (r.uri == uri)
                return r.ns;
        }
        const Ns ns = namespaceOf(uri);
        // The slots are overwritten in turn, oldest first: with four of them, the fifth distinct
        // namespace replaces the first. A hit does not renew an entry.
        Recent& slot = m_recent[m_next++ % std::size(m_recent)];
        slot.uri.assign(uri);
        slot.ns = ns;
        return ns;
    }

    struct Recent
    {
        std::string uri;
        Ns ns = Ns::None;
    };
    Recent m_recent[4];
    unsigned m_next = 0;
};

// The prefixes Expat has declared, innermost last.
class Bindings : public Scope
{
public:
    // Expat passes a null prefix for the default namespace and a null uri for xmlns="". Both are
    // stored as empty strings, and boundUri reads an empty uri as not declared.
    void declare(const XML_Char* prefix, const XML_Char* uri)
    {
        m_bindings.push_back({prefix ? prefix : "", uri ? uri : ""});
    }
    void undeclare(const XML_Char* prefix)
    {
        // Only the innermost binding goes, so an outer one comes back into force: after w is bound
        // to A and then to B, one undeclare leaves w bound to A.
        if (const Binding* b = innermostBinding(m_bindings, prefix ? prefix : ""))
            m_bindings.erase(m_bindings.begin() + (b - m_bindings.data()));
    }
    std::optional<std::string_view> uriOf(std::string_view prefix) const override
    {
        return boundUri(m_bindings, prefix);
    }

private:
    struct Binding
    {
        std::string prefix;
        std::string uri;
    };
    std::vector<Binding> m_bindings;
};

// Everything Expat's callbacks need; exceptions are caught here and rethrown once Expat has
// returned, since they must not unwind through its C frames.
struct Context
{
    Context(XML_Parser p, Events& e, Output& o) : parser(p), events(e), out(o) {}

    XML_Parser parser;
    Bindings bindings;
    Events& events;
    Output& out;
    int depth = 0;
    NameSplitter names;
    std::vector<Attribute> attributes;
    // Set by a callback that caught an exception, and rethrown by parseWithExpat ahead of any
    // other error.
    std::exception_ptr error;
    // A reason of our own for refusing the document. It is kept as a bare pointer, so it has to
    // outlive the parse, as string literals do.
    const char* failure = nullptr;

    // XML_FALSE makes the stop final: the parser cannot be resumed, and Expat's parse call returns
    // an error status.
    void stop() { XML_StopParser(parser, XML_FALSE); }
    void fail(const char* what)
    {
        // The first cause wins; a later failure must not replace it.
        if (!failure && !error)
            failure = what;
        stop();
    }
    // Copies the walker asked for are given out by the parse loop, paced; the parser waits.
    void suspendForRepeats()
    {
        if (!out.hasRepeats())
            return;
        XML_ParsingStatus status;
        XML_GetParsingStatus(parser, &status);
        // Expat may still deliver an empty element's end after its start asked for a suspension.
        // Stopping a parser that is already suspended is an error, hence the check for
        // XML_PARSING.
        if (status.parsing == XML_PARSING)
            XML_StopParser(parser, XML_TRUE);
    }
    // Expat can make a few more callbacks after a stop, so handlers test this first and the events
    // see nothing after a failure.
    bool stopped() const { return failure || error; }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** pairs)
{
    auto& c = *static_cast<Context*>(data);
    if (c.stopped())
        return;
    // The root has depth 1, so 4096 nested elements pass and the next one is refused.
    if (++c.depth > kMaxDepth)
        return c.fail("elements nested too deep");
    // The try covers building the attribute list as well as the walker's code, since push_back can
    // throw too.
    try {
        c.attributes.clear();
        // Expat gives names and values alternately and ends the list with a null pointer.
        for (const char** pair = pairs; *pair; pair += 2)
            c.attributes.push_back({c.names.split(pair[0]), pair[1], std::strlen(pair[1])});
        // Expat reports an element's namespace declarations before its start, so the bindings
        // handed over here already include the element's own.
        c.events.start(c.names.split(name),
                       Attributes(c.attributes.data(), c.attributes.size(), &c.bindings));
    } catch (...) {
        c.error = std::current_exception();
        return c.stop();
    }
    c.suspendForRepeats();
}

void XMLCALL onEnd(void* data, const XML_Char* name)
{
    auto& c = *static_cast<Context*>(data);
    if (c.stopped())
        return;
    --c.depth;
    try {
        c.events.end(c.names.split(name));
    } catch (...) {
        c.error = std::current_exception();
        return c.stop();
    }
    c.suspendForRepeats();
}

void XMLCALL onCharacters(void* data, const XML_Char* text, int length)
{
    auto& c = *static_cast<Context*>(data);
    if (c.stopped())
        return;
    try {
        // Expat's text is not NUL-terminated; length alone marks its end.
        c.events.characters({text, static_cast<std::size_t>(length)});
    } catch (...) {
        c.error = std::current_exception();
        c.stop();
    }
}

void XMLCALL onNamespaceStart(void* data, const XML_Char* prefix, const XML_Char* uri)
{
    auto& c = *static_cast<Context*>(data);
    if (c.stopped())
        return;
    try {
        c.bindings.declare(prefix, uri);
    } catch (...) {
        c.error = std::current_exception();
        c.stop();
    }
}

void XMLCALL onNamespaceEnd(void* data, const XML_Char* prefix)
{
    // Runs even after a stop, unlike the other handlers: it only removes a binding and gives the
    // events nothing.
    static_cast<Context*>(data)->bindings.undeclare(prefix);
}

// An entity, once declared, may be expanded a billion times over: a document that declares
// one is refused before anything uses it.
void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<Context*>(data)->fail("a DOCTYPE declares entities");
}

// Lets unique_ptr free the parser on every way out of parseWithExpat, exceptions included.
struct ParserDeleter
{
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// A walker's view of the events: mc:AlternateContent read once, subtrees skipped.
class WalkerEvents : public Events
{
public:
    explicit WalkerEvents(Walker& walker) : m_walker(walker) {}
    void start(const Name& name, const Attributes& attributes) override
    {
        // The uri is dropped here: a walker sees only Ns::Other for a namespace outside the table.
        m_walker.start(name.ns, name.local, attributes);
    }
    void end(const Name& name) override { m_walker.end(name.ns, name.local); }
    void characters(std::string_view text) override { m_walker.characters(text); }

private:
    Walker& m_walker;
};

} // namespace

// Never returns Ns::None, not even for an empty uri; names without a namespace are settled in
// split before a lookup.
Ns namespaceOf(std::string_view uri)
{
    for (const KnownNamespace& known : kNamespaces) {
        if (known.uri.size() == uri.size() && known.uri == uri)
            return known.ns;
    }
    return Ns::Other;
}

// The first match wins. Namespaces outside the table all share Ns::Other, so a search for that
// value cannot tell them apart.
const char* Attributes::find(Ns ns, std::string_view local) const
{
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_items[i].name.ns == ns && m_items[i].name.local == local)
            return m_items[i].value;
    }
    return nullptr;
}

// done is held by reference, so the caller's counter must outlive this object; progress reads its
// current value each time.
Output::Output(TextSink& sink, const std::int64_t& done, std::int64_t total)
    : m_sink(sink), m_done(done), m_total(total)
{
    // Twice kStretch leaves room for a stretch just under the limit plus one further slice of
    // kStretch, as drainRepeats adds them.
    m_stretch.reserve(2 * kStretch);
}

// Copies nest, as a repeated cell does inside a repeated row, so the text goes to each open copy
// and not just the innermost.
void Output::keep(std::string_view text)
{
    for (Copy& copy : m_copies) {
        if (!copy.whole)
            continue;
        if (copy.text.size() + text.size() > kMaxCopy) {
            // An oversized copy stays on the stack, marked as not whole, so that endCopy calls
            // still pair up with beginCopy. Its memory is released at once.
            copy.whole = false;
            copy.text.clear();
            copy.text.shrink_to_fit();
        } else {
            copy.text.append(text);
        }
    }
}

void Output::put(std::string_view text)
{
    m_stretch.append(text);
    if (!m_copies.empty())
        keep(text);
}

void Output::put(char c)
{
    m_stretch += c;
    if (!m_copies.empty())
        keep({&c, 1});
}

void Output::putCodePoint(char32_t c)
{
    std::string bytes;
    appendUtf8(bytes, c);
    // Goes through put so that open copies receive the bytes too.
    put(bytes);
}

void Output::beginCopy()
{
    m_copies.emplace_back();
}

// The element's own text has already been put once, so times counts the extra copies: a cell shown
// three times asks for 2.
void Output::endCopy(std::uint64_t times)
{
    if (m_copies.empty())
        return;
    Copy copy = std::move(m_copies.back());
    m_copies.pop_back();
    // A copy of breaks alone counts nothing, however often it is shown.
    if (copy.whole && times > 0 && copy.text.find_first_not_of('\n') != std::string::npos)
        m_repeats.push_back({std::move(copy.text), times});
}

void Output::repeat(std::string_view text, std::uint64_t times)
{
    if (times > 0 && !text.empty())
        m_repeats.push_back({std::string(text), times});
}

// Copies go out through put, so a copy still open around them records them as well: in a row being
// copied, a cell "a" with two more copies leaves "aaa" in the row's copy. This relies on draining
// before any later text is put.
void Output::drainRepeats()
{
    while (!m_repeats.empty()) {
        // Taken from the front, so that repeats come out in the order they were asked for.
        Repeat r = std::move(m_repeats.front());
        m_repeats.erase(m_repeats.begin());
        for (std::uint64_t i = 0; i < r.times; ++i) {
            // A copy may hold a whole row of repeated cells: it goes out a stretch at a time.
            for (std::size_t from = 0; from < r.text.size(); from += kStretch) {
                put(std::string_view(r.text).substr(from, kStretch));
                if (m_stretch.size() >= kStretch) {
                    m_sink.text(m_stretch);
                    m_stretch.clear();
                    // Progress is reported during a long run of copies even though no input is
                    // consumed. A negative total means the size is unknown, and done is then
                    // passed on unclamped.
                    m_sink.progress(m_total >= 0 ? std::min(m_done, m_total) : m_done, m_total);
                }
            }
        }
    }
}

// A stretch under kStretch stays buffered, but progress is reported on each call.
void Output::pace()
{
    if (m_stretch.size() >= kStretch) {
        m_sink.text(m_stretch);
        m_stretch.clear();
    }
    m_sink.progress(m_total >= 0 ? std::min(m_done, m_total) : m_done, m_total);
}

// parseWithExpat does not call this, so the last text, when shorter than kStretch, waits here
// until finish is called.
void Output::finish()
{
    if (!m_stretch.empty()) {
        m_sink.text(m_stretch);
        m_stretch.clear();
    }
}

void Walker::start(Ns ns, std::string_view local, const Attributes& attributes)
{
    // Counted inside skipped subtrees too, so that end can recognise the element where the
    // skipping began.
    ++m_depth;
    if (m_skipFrom >= 0)
        return;
    if (ns == Ns::Compatibility) {
        if (local == "AlternateContent") {
            // One entry per open AlternateContent, innermost last; it turns true once a branch has
            // been taken, and nested ones do not disturb it.
            m_choiceTaken.push_back(false);
            return;
        }
        if (!m_choiceTaken.empty() && (local == "Choice" || local == "Fallback")) {
            // A Fallback is skipped only if a Choice before it was taken; a Choice is also skipped
            // when its requirements are not understood.
            if (m_choiceTaken.back() || (local == "Choice" && !understood(attributes)))
                return skipSubtree();
            m_choiceTaken.back() = true;
            return;
        }
    }
    onStart(ns, local, attributes);
}

// Every prefix the Choice requires is declared, and bound to a namespace the walkers read.
bool Walker::understood(const Attributes& choice) const
{
    const char* value = choice.find(Ns::None, "Requires");
    const std::string_view required = value ? value : "";
    std::size_t at = 0;
    while (at < required.size()) {
        if (isXmlSpace(required[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < required.size() && !isXmlSpace(required[end]))
            ++end;
        const std::optional<std::string_view> uri = choice.uriOf(required.substr(at, end - at));
        if (!uri)
            return false;
        if (namespaceOf(*uri) == Ns::Other &&
            std::find(std::begin(kUnderstoodWrappers), std::end(kUnderstoodWrappers), *uri) ==
                std::end(kUnderstoodWrappers))
            return false;
        at = end;
    }
    return true;
}

void Walker::end(Ns ns, std::string_view local)
{
    if (m_skipFrom >= 0) {
        // Compared before the decrement, because start recorded the depth after its increment.
        // With skipping from depth 3, a child's end at 4 leaves it on, and the end at 3 turns it
        // off. The skipped element itself gets no onEnd.
        if (m_skipFrom == m_depth)
            m_skipFrom = -1;
        --m_depth;
        return;
    }
    --m_depth;
    if (ns == Ns::Compatibility) {
        if (local == "AlternateContent" && !m_choiceTaken.empty())
            m_choiceTaken.pop_back();
        return;
    }
    onEnd(ns, local);
}

void Walker::characters(std::string_view text)
{
    if (m_skipFrom < 0)
        onCharacters(text);
}

void parseWithExpat(ByteSource& source, std::string_view read, Events& events, Output& out)
{
    // Naming UTF-8 here overrides the encoding given in the part's XML declaration.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreateNS("UTF-8", kSeparator));
    if (!owner)
        throw std::bad_alloc();
    XML_Parser parser = owner.get();
    Context context(parser, events, out);
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onCharacters);
    XML_SetNamespaceDeclHandler(parser, onNamespaceStart, onNamespaceEnd);
    XML_SetEntityDeclHandler(parser, onEntity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Counts the bytes given to Expat, including those scan had already read, so that it compares
    // with Expat's own byte index.
    std::int64_t fed = 0;
    for (bool last = false; !last;) {
        auto* buffer = static_cast<char*>(XML_GetBuffer(parser, kChunk));
        if (!buffer)
            throw std::bad_alloc();
        std::size_t n = 0;
        if (!read.empty()) {
            // Bytes from scan go first, in chunks: 100000 of them make one of 65536 and one of
            // 34464, and only then is the source asked for more.
            n = std::min<std::size_t>(read.size(), kChunk);
            std::memcpy(buffer, read.data(), n);
            read.remove_prefix(n);
        } else {
            n = source.next(buffer, kChunk);
        }
        // The closing call passes no bytes, only the final flag; that is when Expat reports a part
        // that ends too early.
        last = n == 0;
        fed += static_cast<std::int64_t>(n);
        XML_Status status = XML_ParseBuffer(parser, static_cast<int>(n), last);
        // Draining happens here, outside Expat's frames, so a sink may throw. The resumed parser
        // can suspend again within the same chunk, hence a loop.
        while (status == XML_STATUS_SUSPENDED) {
            out.drainRepeats();
            status = XML_ResumeParser(parser);
        }
        // Our own causes come before the status: after a stop Expat reports only that parsing was
        // aborted, which would hide the reason.
        if (context.error)
            std::rethrow_exception(context.error);
        if (context.failure)
            throw DocumentError(reasons::kDamaged, context.failure);
        if (status != XML_STATUS_OK) {
            throw DocumentError(reasons::kDamaged,
                                std::string("malformed XML: ") +
                                    XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                                    std::to_string(XML_GetCurrentLineNumber(parser)));
        }
        // Expat keeps an unfinished token whole in its buffer: one that outgrows any document's
        // is refused before it takes the memory.
        if (fed - XML_GetCurrentByteIndex(parser) > kMaxToken)
            throw DocumentError(reasons::kDamaged, "an XML token longer than any document's");
        out.pace();
    }
}

void parseEvents(ByteSource& source, Events& events, Output& out)
{
    std::string read;
    // scan has given out no events when it returns false, so starting over with Expat repeats
    // nothing. read must stay alive through that call, which only views it.
    if (!scan(source, events, out, read))
        parseWithExpat(source, read, events, out);
}

void parse(ByteSource& source, Walker& walker, Output& out)
{
    WalkerEvents events(walker);
    parseEvents(source, events, out);
}

} // namespace documents::xml
