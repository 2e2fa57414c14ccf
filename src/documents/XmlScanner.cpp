/*
 * Turns a part's UTF-8 XML into start, end and character events with namespaces resolved, throwing
 * on malformed input. run() goes through prolog(), content() and epilog(); when prolog() gives up,
 * no event has gone out and the bytes read are handed back. Token methods work on pointers into
 * one shared buffer and return nullptr or false when its end cuts a token; the caller then reads
 * more() and rescans the token with fresh pointers, since more() may move the bytes. Open
 * elements, their names and namespace bindings are stacks that startElement() pushes and
 * endElement() cuts back.
 */
#include "documents/XmlScanner.h"

#include "documents/Characters.h"
#include "documents/XmlNameTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace documents::xml {

namespace {

// The office parts are written by programs, and Expat spends most of its time on what they
// never hold (entities, a DTD's defaults, other encodings). This scanner reads the XML they do
// hold, checks it as Expat does and gives the same events; a prolog it does not vouch for goes
// to Expat whole, since nothing has been given out before the root element.

using Byte = unsigned char;

// Being [[noreturn]] lets functions such as reference() and miscellany() end on this call without
// a return value. Thrown before the root element, the exception is caught in prolog() and becomes
// a false.
[[noreturn]] void damaged(const char* what)
{
    throw DocumentError(reasons::kDamaged, std::string("malformed XML: ") + what);
}

bool isSpace(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What a byte of character data asks of the scanner.
enum : Byte {
    kPlain, // ASCII that stands for itself
    kStop,  // markup, a reference, a carriage return, ']', or a control XML forbids
    // the lead of two bytes, 0xC2..0xDF
    kLead2,
    kLeadLong, // the lead of three or four bytes
    kBad,      // a byte no UTF-8 character starts with
};

// Text and CDATA need separate tables: inside CDATA '<' and '&' stand for themselves, while ']'
// stops the scan in both, since "]]>" ends a section and is an error in text.
constexpr std::array<Byte, 256> byteKinds(bool cdata)
{
    std::array<Byte, 256> kinds{};
    for (unsigned c = 0; c < 256; ++c) {
        Byte k = kPlain;
        if (c < 0x20)
            k = c == '\t' || c == '\n' ? kPlain : kStop;
        else if (c == ']' || (!cdata && (c == '<' || c == '&')))
            k = kStop;
        else if (c >= 0xC2 && c <= 0xDF)
            k = kLead2;
        else if (c >= 0xE0 && c <= 0xF4)
            k = kLeadLong;
        else if (c >= 0x80)
            k = kBad;
        kinds[c] = k;
    }
    return kinds;
}

constexpr std::array<Byte, 256> kTextKinds = byteKinds(false);
constexpr std::array<Byte, 256> kCdataKinds = byteKinds(true);

// Kept apart from 0 so that a caller can read more bytes for a cut character but fail at once on a
// malformed one.
constexpr int kCut = -1;

// The length of the UTF-8 character at p that XML allows (lead byte 0x80 or above), 0 for one
// it does not (a malformed sequence, a surrogate, U+FFFE, U+FFFF), kCut for one cut by end.
int utf8Length(const Byte* p, const Byte* end, char32_t* code = nullptr)
{
    const unsigned b = p[0];
    if (b < 0xC2 || b > 0xF4)
        return 0;
    // The lead byte alone gives the length: 0xC3 means two bytes, 0xE2 three, 0xF0 four.
    const int n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Bytes are checked in order, so a wrong one is reported even when the rest is cut: E2 41
    // gives 0, while E2 82 at the buffer's end gives kCut.
    for (int i = 1; i < n; ++i) {
        if (p + i == end)
            return kCut;
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    const unsigned b1 = p[1];
    if (n == 3) {
        // After 0xE0 a second byte below 0xA0 is an overlong form, after 0xED one from 0xA0 on is
        // a surrogate, and EF BF BE and EF BF BF are U+FFFE and U+FFFF.
        if ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) ||
            (b == 0xEF && b1 == 0xBF && p[2] >= 0xBE))
            return 0;
    } else if (n == 4) {
        // F0 80..8F would be an overlong form of a shorter character, and F4 90 and up would pass
        // U+10FFFF.
        if ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))
            return 0;
    }
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9. A four-byte character gets the fixed 0x10000, not its
    // own value: nameCharacter(), which asks for the code, refuses four-byte characters by their
    // length.
    if (code) {
        *code = n == 2   ? ((b & 0x1Fu) << 6) | (b1 & 0x3Fu)
                : n == 3 ? ((b & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (p[2] & 0x3Fu)
                         : 0x10000;
    }
    return n;
}

constexpr std::array<Byte, 128> asciiNameKinds()
{
    // 1: may start a name, 2: may follow in one; ':' is neither, the namespaces' separator.
    std::array<Byte, 128> kinds{};
    for (unsigned c = 0; c < 128; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
            kinds[c] = 1;
        else if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            kinds[c] = 2;
    }
    return kinds;
}

constexpr std::array<Byte, 128> kAsciiName = asciiNameKinds();

bool inNameTable(const unsigned char* pages, char32_t c)
{
    // The page number for the high byte selects eight 32-bit words of the bitmap, bits 5 to 7 of c
    // the word and the low five bits the bit in it. For U+00E9 that is page entry 0, word 7, bit
    // 9.
    return (names::namingBitmap[(pages[c >> 8] << 3) + ((c >> 5) & 7)] >> (c & 31)) & 1;
}

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";

// A character reference's value, or -1 where XML allows no such character.
long checkedCharacter(long c)
{
    // There is no upper bound here: reference() has already refused values from 0x110000 on while
    // gathering the digits.
    if (c >= 0xD800 && c <= 0xDFFF)
        return -1;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return -1;
    if (c == 0xFFFE || c == 0xFFFF)
        return -1;
    return c;
}

class Scanner : public Scope
{
public:
    Scanner(ByteSource& source, Events& events, Output& out)
        : m_source(source), m_events(events), m_out(out)
    {
        // The prefix xml is bound without a declaration. This entry stays at the bottom of the
        // stack, since the scope an element records is taken after it and so is at least 1.
        m_bindings.push_back({"xml", std::string(kXmlUri), Ns::Other});
    }

    bool run(std::string& read)
    {
        if (!prolog()) {
            // These bytes have been taken from the source already, so read is what carries them
            // on. They are as they were read: values are decoded in place only after the root's
            // start tag has been accepted.
            read.assign(reinterpret_cast<const char*>(m_buffer.get()), m_end);
            return false;
        }
        content();
        epilog();
        m_out.pace();
        return true;
    }

private:
    // Points into m_buffer, so it holds only until the next more(). colon is nullptr for a name
    // without a prefix; decode is set when the value holds a reference, tab or line break and must
    // be rewritten.
    struct RawAttribute
    {
        const Byte* name;
        const Byte* nameEnd;
        const Byte* colon;
        Byte* value;
        Byte* valueEnd;
        bool decode;
    };
    // One declared prefix, empty for the default namespace. An empty uri there takes the default
    // namespace away again; ns is worked out once, at the declaration.
    struct Binding
    {
        std::string prefix;
        std::string uri;
        Ns ns;
    };
    // An element whose end tag is still to come. Its name is kept as offsets into m_names, since
    // that string may reallocate as deeper elements are added; binding is nullptr for an element
    // in no namespace.
    struct Open
    {
        std::size_t nameAt;
        std::size_t nameSize;
        std::size_t localAt;
        std::size_t bindings; // the bindings in scope before the element
        const Binding* binding;
    };

    const Byte* begin() const { return m_buffer.get() + m_pos; }
    const Byte* end() const { return m_buffer.get() + m_end; }

    // Reads more of the part after what is left unscanned, which is kept whole (the whole
    // prolog, while the scanner may still leave it to Expat). False at the end of the part.
    bool more()
    {
        // In the prolog nothing is dropped, even what m_pos has passed, because run() may have to
        // hand back the part from its first byte.
        const std::size_t from = m_keepAll ? 0 : m_pos;
        const std::size_t kept = m_end - from;
        // Character data moves m_pos on as it is given out, so what builds up behind m_pos is one
        // unfinished token, which this keeps from growing without limit.
        if (static_cast<std::int64_t>(m_end - m_pos) > kMaxToken)
            damaged("a token longer than any document's");
        if (from > 0) {
            // The source and target may overlap, hence memmove. With from equal to m_pos, the
            // unscanned bytes land at the start and m_pos becomes 0.
            std::memmove(m_buffer.get(), m_buffer.get() + from, kept);
            m_pos -= from;
            m_end = kept;
        }
        // Makes room for a whole chunk after the kept bytes. Doubling keeps the copying for one
        // long token in proportion to its size.
        if (m_capacity - m_end < static_cast<std::size_t>(kChunk)) {
            const std::size_t capacity = std::max(2 * m_capacity, m_end + kChunk);
            auto grown = std::make_unique_for_overwrite<Byte[]>(capacity);
            if (m_end > 0)
                std::memcpy(grown.get(), m_buffer.get(), m_end);
            m_buffer = std::move(grown);
            m_capacity = capacity;
        }
        if (m_ended)
            return false;
        // What the source or the sink throws is theirs, never damage the prolog may leave to
        // Expat: the flag stays set when it escapes.
        m_outside = true;
        const std::size_t n = m_source.next(reinterpret_cast<char*>(m_buffer.get() + m_end),
                                            static_cast<std::size_t>(kChunk));
        m_end += n;
        // A read of no bytes marks the end of the part for good; later calls return before asking
        // the source again.
        m_ended = n == 0;
        m_out.pace();
        m_outside = false;
        return n > 0;
    }

    // Reads more, or fails: the part ended inside something unfinished.
    void need(const char* what)
    {
        if (!more())
            damaged(what);
    }

    void afterEvent()
    {
        // Called after start and end events, not after character data. In endElement() the element
        // and its bindings are already off their stacks by then.
        if (m_out.hasRepeats())
            m_out.drainRepeats();
    }

    // ---- names ----

    // Past the name character at p, which must start a name when first; nullptr when p is cut.
    const Byte* nameCharacter(const Byte* p, bool first)
    {
        const Byte* const e = end();
        if (p == e)
            return nullptr;
        if (*p < 0x80) {
            // A name's first character must be of kind 1; later ones may be of either kind. So
            // "a1" is a name and "1a" is damage.
            if (!(first ? kAsciiName[*p] == 1 : kAsciiName[*p] != 0))
                damaged("a name expected");
            return p + 1;
        }
        char32_t c = 0;
        const int n = utf8Length(p, e, &c);
        if (n == kCut)
            return nullptr;
        // Four-byte characters are turned away before the table is asked, since utf8Length() gives
        // no real code for them.
        if (n == 0 || n == 4 || !inNameTable(first ? names::nmstrtPages : names::namePages, c))
            damaged("a character no name may hold");
        return p + n;
    }

    // A qualified name from p: past its end (the first byte no name holds), its colon in
    // colon or nullptr; nullptr when the buffer ends first.
    const Byte* qualifiedName(const Byte* p, const Byte*& colon, bool colonAllowed = true)
    {
        const Byte* const e = end();
        colon = nullptr;
        p = nameCharacter(p, true);
        while (p) {
            // A name touching the buffer's end counts as cut, even if it looks whole: "w:p" may go
            // on as "w:pPr" in the next chunk. So a pointer that is returned can be read by the
            // caller without a test against end().
            if (p == e)
                return nullptr;
            const Byte c = *p;
            if (c < 0x80) {
                if (kAsciiName[c]) {
                    ++p;
                } else if (c == ':' && colonAllowed && !colon) {
                    colon = p;
                    // What follows the colon must start a name of its own, so "w:" and "w:1" are
                    // refused here.
                    p = nameCharacter(p + 1, true);
                } else {
                    if (c == ':')
                        damaged("a name with a second colon");
                    return p;
                }
            } else {
                p = nameCharacter(p, false);
            }
        }
        return nullptr;
    }

    // ---- references and character data ----

    // The reference at p ('&'): past its ';' with its character in code, nullptr when cut.
    const Byte* reference(const Byte* p, char32_t& code)
    {
        // Also called by decodeValue() on values startTag() has already checked, where it can
        // neither be cut nor fail.
        const Byte* const e = end();
        const Byte* q = p + 1;
        if (q == e)
            return nullptr;
        if (*q == '#') {
            ++q;
            if (q == e)
                return nullptr;
            const bool hex = *q == 'x';
            if (hex)
                ++q;
            long value = 0;
            const Byte* digits = q;
            for (;; ++q) {
                if (q == e)
                    return nullptr;
                const int c = *q;
                if (c == ';')
                    break;
                const int digit = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
                if (digit < 0)
                    damaged("a character reference with a stray character");
                value = value * (hex ? 16 : 10) + digit;
                // Checked at each digit, so value stays below 0x110000 before it is multiplied and
                // a long run of digits cannot overflow it. "&#x41;" goes 4, then 4 * 16 + 1 = 65,
                // 'A'.
                if (value >= 0x110000)
                    damaged("a character reference beyond Unicode");
            }
            // q equal to digits means there were none, as in "&#;" or "&#x;".
            if (q == digits || checkedCharacter(value) < 0)
                damaged("a character reference to no XML character");
            code = static_cast<char32_t>(value);
            return q + 1;
        }
        static constexpr struct
        {
            std::string_view name;
            char c;
        } kPredefined[] = {
            {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
        const std::size_t left = static_cast<std::size_t>(e - q);
        for (const auto& entity : kPredefined) {
            // Compares no more than the buffer holds, so "&am" at its end matches the start of
            // "amp;" and is reported as cut rather than as an unknown entity. The ';' is part of
            // the names, so "&ampx" matches none.
            const std::size_t n = std::min(left, entity.name.size());
            if (std::memcmp(q, entity.name.data(), n) == 0) {
                if (n < entity.name.size())
                    return nullptr;
                code = static_cast<char32_t>(entity.c);
                return q + n;
            }
        }
        damaged("a reference to an entity that is not declared");
    }

    // Character data from m_pos up to the next markup (or, in a CDATA section, its end).
    // False when the scanner must read more before going on.
    bool characterData(bool cdata)
    {
        // The loop runs over plain stretches without a copy and gives them out from the buffer;
        // only what the table cannot settle leaves the inner loop.
        const std::array<Byte, 256>& kinds = cdata ? kCdataKinds : kTextKinds;
        const Byte* p = begin();
        const Byte* const e = end();
        const Byte* from = p;
        for (;;) {
            while (p < e) {
                const Byte k = kinds[*p];
                if (k == kPlain) {
                    ++p;
                } else if (k == kLead2 && e - p >= 2 && (p[1] & 0xC0) == 0x80) {
                    // A continuation byte after 0xC2..0xDF gives U+0080 to U+07FF, where XML
                    // forbids nothing, so the full check in utf8Length() is not needed.
                    p += 2;
                } else if (k == kLeadLong) {
                    const int n = utf8Length(p, e);
                    // Malformed and cut characters both leave the loop. The text before them is
                    // given out first, then the checks below tell the two apart.
                    if (n <= 0)
                        break;
                    p += n;
                } else if (*p == ']' && e - p >= 3 && (p[1] != ']' || p[2] != '>')) {
                    // A ']' that does not begin "]]>" is ordinary text. With fewer than three
                    // bytes left that cannot be known yet, so the loop stops instead.
                    ++p;
                } else {
                    break;
                }
            }
            // One run of text may arrive as several events: a refill, a reference, a comment or a
            // carriage return splits it.
            if (p > from)
                m_events.characters(
                    {reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from)});
            // Moved on as soon as the text is out, so a return of false for more bytes does not
            // give the same text twice.
            m_pos = static_cast<std::size_t>(p - m_buffer.get());
            if (p == e)
                return false;
            const Byte c = *p;
            if (c == '<' || c == '&')
                return true;
            if (c == ']') {
                // A single ']' or "]]" at the buffer's end may still become "]]>". If the part
                // ends there instead, content() fails, as the root is still open.
                if (e - p < 3)
                    return false;
                if (!cdata)
                    damaged("']]>' in character data");
                // In CDATA a true therefore means the section has been closed and its "]]>"
                // skipped; in text m_pos stays on the '<' or '&'.
                m_pos += 3;
                return true;
            }
            if (c == '\r') {
                // Whether a '\n' follows decides what is given out, so a '\r' at the buffer's end
                // waits for the next read.
                if (e - p < 2)
                    return false;
                // A line ends in '\n' alone, however it was written.
                if (p[1] != '\n')
                    m_events.characters("\n");
                // Steps over the '\r' alone. In "\r\n" the '\n' then starts the next stretch and
                // goes out with it; a lone '\r' has just been given out as "\n".
                from = ++p;
                continue;
            }
            if (c >= 0x80 && utf8Length(p, e) == kCut)
                return false;
            damaged("a character XML does not allow");
        }
    }

    // ---- markup ----

    // Past the end of a run the scanner skips (a comment's or a processing instruction's
    // text), each character checked, up to and past the terminator; nullptr when cut.
    const Byte* skipUntil(const Byte* p, std::string_view terminator)
    {
        const Byte* const e = end();
        while (p < e) {
            const Byte c = *p;
            if (c == static_cast<Byte>(terminator[0])) {
                // The terminator may be split between two reads, so its first byte this close to
                // the end asks for more rather than being skipped.
                if (static_cast<std::size_t>(e - p) < terminator.size())
                    return nullptr;
                if (std::memcmp(p, terminator.data(), terminator.size()) == 0)
                    return p + terminator.size();
                // Two hyphens end a comment; '--' before anything but '>' is an error.
                if (terminator == "-->" && p[1] == '-')
                    damaged("'--' inside a comment");
                ++p;
            } else if (c < 0x80) {
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    damaged("a character XML does not allow");
                ++p;
            } else {
                const int n = utf8Length(p, e);
                if (n == kCut)
                    return nullptr;
                if (n == 0)
                    damaged("a character XML does not allow");
                p += n;
            }
        }
        return nullptr;
    }

    // A processing instruction at p ("<?"): past it, nullptr when cut.
    const Byte* instruction(const Byte* p)
    {
        const Byte* colon = nullptr;
        const Byte* target = p + 2;
        // A target may hold no colon, so qualifiedName() fails on the first one it meets.
        const Byte* q = qualifiedName(target, colon, false);
        if (!q)
            return nullptr;
        // The XML declaration belongs before everything; "xml" in any other case is reserved.
        if (q - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l')
            damaged("an XML declaration out of place");
        const Byte* const e = end();
        if (q == e)
            return nullptr;
        if (*q == '?') {
            if (q + 1 == e)
                return nullptr;
            if (q[1] != '>')
                damaged("a processing instruction not closed");
            return q + 2;
        }
        if (!isSpace(*q))
            damaged("a processing instruction's target not followed by a space");
        return skipUntil(q + 1, "?>");
    }

    // A comment at p ("<!--"), past it; nullptr when cut.
    const Byte* comment(const Byte* p) { return skipUntil(p + 4, "-->"); }

    // What starts with '<' at p outside the root: a comment or a processing instruction.
    // Past it, nullptr when cut; anything else is damage.
    const Byte* miscellany(const Byte* p)
    {
        const Byte* const e = end();
        // Four bytes tell "<!--" from the rest, and even the shortest instruction, such as
        // "<?a?>", is longer.
        if (e - p < 4)
            return nullptr;
        if (p[1] == '?')
            return instruction(p);
        if (p[1] == '!' && p[2] == '-' && p[3] == '-')
            return comment(p);
        damaged("markup outside the root element");
    }

    // A start tag at p, syntax only: fills m_attributes, says where it ends and whether it is
    // empty; nullptr when cut.
    const Byte* startTag(const Byte* p, const Byte*& nameEnd, const Byte*& colon, bool& empty)
    {
        const Byte* const e = end();
        // A cut tag is scanned again from its '<', so attributes gathered by the earlier try must
        // go.
        m_attributes.clear();
        const Byte* q = qualifiedName(p + 1, colon);
        if (!q)
            return nullptr;
        nameEnd = q;
        for (;;) {
            if (q == e)
                return nullptr;
            if (*q == '>') {
                empty = false;
                return q + 1;
            }
            if (*q == '/') {
                if (q + 1 == e)
                    return nullptr;
                if (q[1] != '>')
                    damaged("'/' not followed by '>' in a tag");
                empty = true;
                return q + 2;
            }
            // Also reached right after a value's closing quote, so a="1"b="2" is refused.
            if (!isSpace(*q))
                damaged("attributes not parted by white space");
            while (isSpace(*q)) {
                if (++q == e)
                    return nullptr;
            }
            // White space may stand before the tag's end; the top of the loop deals with it.
            if (*q == '>' || *q == '/')
                continue;
            RawAttribute a{};
            a.name = q;
            q = qualifiedName(q, a.colon);
            if (!q)
                return nullptr;
            a.nameEnd = q;
            while (isSpace(*q)) {
                if (++q == e)
                    return nullptr;
            }
            if (*q != '=')
                damaged("an attribute without '='");
            do {
                if (++q == e)
                    return nullptr;
            } while (isSpace(*q));
            const Byte quote = *q;
            if (quote != '"' && quote != '\'')
                damaged("an attribute value without quotes");
            // The cast is sound because the value lies in the scanner's own buffer, where
            // decodeValue() later rewrites it.
            a.value = const_cast<Byte*>(++q);
            for (;;) {
                if (q == e)
                    return nullptr;
                const Byte c = *q;
                if (c == quote)
                    break;
                if (c < 0x80) {
                    if (c == '<')
                        damaged("'<' in an attribute value");
                    if (c == '&') {
                        char32_t code;
                        q = reference(q, code);
                        if (!q)
                            return nullptr;
                        // reference() has checked the reference, but its character is dropped: the
                        // buffer must stay unchanged until the whole tag is known to be there, or
                        // a second scan would read decoded bytes.
                        a.decode = true;
                        continue;
                    }
                    if (c < 0x20) {
                        if (!isSpace(c))
                            damaged("a character XML does not allow");
                        // Only tab, line feed and carriage return get here; a plain space needs no
                        // rewriting.
                        a.decode = true;
                    }
                    ++q;
                } else {
                    const int n = utf8Length(q, e);
                    if (n == kCut)
                        return nullptr;
                    if (n == 0)
                        damaged("a character XML does not allow");
                    q += n;
                }
            }
            a.valueEnd = const_cast<Byte*>(q);
            ++q;
            m_attributes.push_back(a);
        }
    }

    // Decodes a checked value where it lies, white space normalised as XML does for an
    // attribute no DTD declares, and ends it with NUL (where its quote was, or before).
    void decodeValue(RawAttribute& a)
    {
        // Writing over the value is possible because the output never passes the input: the
        // shortest reference takes four bytes, as in "&lt;", and gives one, and "&#x80;" takes six
        // and gives two. Values without the decode flag are left as they are.
        Byte* to = a.value;
        if (a.decode) {
            const Byte* from = a.value;
            while (from < a.valueEnd) {
                const Byte c = *from;
                if (c == '&') {
                    char32_t code = 0;
                    from = reference(from, code);
                    // A character from a reference is written as it is, so "&#10;" remains a line
                    // feed while a literal one becomes a space.
                    to += encodeUtf8(code, reinterpret_cast<char*>(to));
                } else if (c == '\r' || c == '\n' || c == '\t') {
                    *to++ = ' ';
                    // A carriage return and line feed together make a single space.
                    from += c == '\r' && from + 1 < a.valueEnd && from[1] == '\n' ? 2 : 1;
                } else {
                    *to++ = c;
                    ++from;
                }
            }
            a.valueEnd = to;
        }
        *a.valueEnd = 0;
    }

    const Binding* lookup(std::string_view prefix)
    {
        // The version is compared before m_cached is followed: once an element has ended, the
        // binding it points to may be gone. Neighbouring names often share a prefix, which makes
        // the last answer worth keeping.
        if (m_cached && m_cachedVersion == m_version && m_cached->prefix == prefix)
            return m_cached;
        const Binding* binding = innermostBinding(m_bindings, prefix);
        if (binding) {
            m_cached = binding;
            m_cachedVersion = m_version;
        }
        return binding;
    }

    // The scanner passes itself with the attributes as their Scope. The answer follows the
    // bindings at the time of the call, which during a start event include the element's own
    // declarations.
    std::optional<std::string_view> uriOf(std::string_view prefix) const override
    {
        return boundUri(m_bindings, prefix);
    }

    void declare(std::string_view prefix, std::string_view uri)
    {
        // An empty URI is allowed for the default namespace alone, where it means no namespace.
        if (uri.empty() && !prefix.empty())
            damaged("a prefix declared with no namespace");
        if (prefix == "xmlns")
            damaged("the prefix xmlns declared");
        // xml may be bound to its own URI and to no other, and no other prefix may take that URI.
        // The URI of xmlns may not be declared at all.
        if ((prefix == "xml") != (uri == kXmlUri) || uri == kXmlnsUri)
            damaged("a reserved prefix or namespace misused");
        m_bindings.push_back({std::string(prefix), std::string(uri), namespaceOf(uri)});
        ++m_version;
    }

    static std::string_view view(const Byte* from, const Byte* to)
    {
        return {reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from)};
    }

    // The element's namespace declarations put in scope, its name and its attributes'
    // resolved, and its start given out.
    void startElement(const Byte* name, const Byte* nameEnd, const Byte* colon, bool empty)
    {
        if (static_cast<int>(m_open.size()) >= kMaxDepth)
            damaged("elements nested too deep");
        // Taken before the tag's declarations are pushed, so that endElement() can cut the stack
        // back to what the parent had.
        const std::size_t scope = m_bindings.size();
        const std::size_t n = m_attributes.size();
        // Runs while declarations are still in the list, so the same prefix declared twice in one
        // tag is caught here too.
        if (n > 1)
            checkDistinct(false);
        std::size_t plain = 0;
        // Declarations are taken in a pass of their own because one may follow the names that use
        // it, as in <a:b a:c="1" xmlns:a="u">. The other attributes are moved down over the gaps,
        // in order.
        for (RawAttribute& a : m_attributes) {
            const std::string_view qname = view(a.name, a.nameEnd);
            const bool isDefault = !a.colon && qname == "xmlns";
            if (isDefault || (a.colon && view(a.name, a.colon) == "xmlns")) {
                decodeValue(a);
                declare(isDefault ? std::string_view() : view(a.colon + 1, a.nameEnd),
                        view(a.value, a.valueEnd));
            } else {
                m_attributes[plain++] = a;
            }
        }
        m_attributes.resize(plain);

        const Binding* binding = lookup(colon ? view(name, colon) : std::string_view());
        if (colon && !binding)
            damaged("an element's prefix is not declared");
        // A default namespace that has been taken away is the same as none, and nameOf() tells
        // that by nullptr.
        if (binding && binding->uri.empty())
            binding = nullptr;

        m_resolved.clear();
        bool prefixed = false;
        for (RawAttribute& a : m_attributes) {
            // An attribute without a prefix is in no namespace; the default one applies to
            // elements only.
            Name resolvedName{Ns::None, {}, view(a.name, a.nameEnd)};
            if (a.colon) {
                const Binding* b = lookup(view(a.name, a.colon));
                if (!b)
                    damaged("an attribute's prefix is not declared");
                resolvedName = {b->ns, b->uri, view(a.colon + 1, a.nameEnd)};
                prefixed = true;
            }
            decodeValue(a);
            // The views point into the buffer and the bindings, not at copies, so what the
            // receiver gets does not outlast the next more().
            m_resolved.push_back({resolvedName, reinterpret_cast<const char*>(a.value),
                                  static_cast<std::size_t>(a.valueEnd - a.value)});
        }
        // Two prefixes may stand for one URI, so a:x and b:x can be the same attribute though
        // written differently. Without a prefixed name the first check was enough.
        if (prefixed && m_resolved.size() > 1)
            checkDistinct(true);

        const std::size_t nameAt = m_names.size();
        // The name is copied because the buffer may have moved on by the time its end tag is
        // compared and its end event given.
        m_names.append(reinterpret_cast<const char*>(name), nameEnd - name);
        const std::size_t localAt = colon ? nameAt + (colon + 1 - name) : nameAt;
        m_open.push_back(
            {nameAt, static_cast<std::size_t>(nameEnd - name), localAt, scope, binding});
        m_events.start(nameOf(m_open.back()),
                       Attributes(m_resolved.data(), m_resolved.size(), this));
        afterEvent();
        // An empty element gives the same pair of events as one with a start and an end tag.
        if (empty)
            endElement();
    }

    Name nameOf(const Open& open) const
    {
        // For "w:p" stored at 10, localAt is 12 and the local name has 3 - (12 - 10) = 1
        // character, "p".
        const std::string_view local(m_names.data() + open.localAt,
                                     open.nameSize - (open.localAt - open.nameAt));
        if (!open.binding)
            return {Ns::None, {}, local};
        return {open.binding->ns, open.binding->uri, local};
    }

    void endElement()
    {
        // A copy, since the entry is popped below. The event comes first, while m_names and the
        // bindings that its name refers to are still in place.
        const Open open = m_open.back();
        m_events.end(nameOf(open));
        m_open.pop_back();
        m_names.resize(open.nameAt);
        if (m_bindings.size() > open.bindings) {
            // Changing the version along with the stack stops lookup() from using a binding that
            // was just removed.
            m_bindings.resize(open.bindings);
            ++m_version;
        }
        afterEvent();
    }

    // No attribute named twice: as written, or (expanded) once namespaces are resolved. A tag
    // holds a few; one with thousands is sorted rather than compared pair by pair.
    void checkDistinct(bool expanded)
    {
        using Key = std::pair<std::string_view, std::string_view>;
        const std::size_t n = expanded ? m_resolved.size() : m_attributes.size();
        const auto key = [&](std::size_t i) -> Key {
            if (expanded)
                return {m_resolved[i].name.uri, m_resolved[i].name.local};
            return {std::string_view(), view(m_attributes[i].name, m_attributes[i].nameEnd)};
        };
        // Up to 16 names take at most 120 comparisons and no allocation.
        if (n <= 16) {
            for (std::size_t i = 1; i < n; ++i) {
                const Key k = key(i);
                for (std::size_t j = 0; j < i; ++j) {
                    if (key(j) == k)
                        damaged("an attribute given twice");
                }
            }
            return;
        }
        std::vector<Key> keys;
        keys.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            keys.push_back(key(i));
        std::sort(keys.begin(), keys.end());
        // Sorting puts equal keys side by side, so comparing neighbours is enough.
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
            damaged("an attribute given twice");
    }

    // ---- the part ----

    // The XML declaration, when the part has one the scanner can vouch for: version 1.0 and
    // UTF-8 or no encoding. p is past "<?xml", end at its "?>".
    static bool plainDeclaration(std::string_view d)
    {
        std::size_t at = 0;
        const auto spaces = [&] {
            const std::size_t from = at;
            while (at < d.size() && isSpace(static_cast<Byte>(d[at])))
                ++at;
            return at > from;
        };
        // Reads one name="value" pair with the white space before it. If the name is not the one
        // asked for, the position goes back to where it was, so the next name can be tried there.
        const auto pseudo = [&](std::string_view name, std::string_view& value) {
            const std::size_t from = at;
            if (!spaces() || d.substr(at, name.size()) != name) {
                at = from;
                return false;
            }
            at += name.size();
            spaces();
            if (at >= d.size() || d[at] != '=')
                return false;
            ++at;
            spaces();
            if (at >= d.size() || (d[at] != '"' && d[at] != '\''))
                return false;
            const std::size_t close = d.find(d[at], at + 1);
            if (close == std::string_view::npos)
                return false;
            value = d.substr(at + 1, close - at - 1);
            at = close + 1;
            return true;
        };
        std::string_view version, encoding, standalone;
        // The order is fixed: version first and required, then encoding, then standalone, the last
        // two optional.
        if (!pseudo("version", version) || version != "1.0")
            return false;
        if (pseudo("encoding", encoding)) {
            // Encoding names ignore case, so "UTF-8" and "utf-8" both pass.
            std::string lower(encoding);
            for (char& c : lower)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (lower != "utf-8")
                return false;
        }
        if (pseudo("standalone", standalone) && standalone != "yes" && standalone != "no")
            return false;
        spaces();
        // Leftover text, such as an encoding placed after standalone, makes the declaration one
        // for Expat.
        return at == d.size();
    }

    // Up to the root's start tag, which it gives out. False when the part is Expat's.
    bool prolog()
    {
        m_keepAll = true;
        try {
            // Six bytes are what it takes to see "<?xml" and the space after it; a shorter part
            // ends the loop when more() finds no more.
            while (m_end < 6 && more()) {
            }
            const Byte* p = begin();
            if (m_end >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
                return false;
            // The space matters: "<?xml-stylesheet" begins with the same five bytes but is an
            // ordinary instruction, left to miscellany().
            if (m_end >= 6 && std::memcmp(p, "<?xml", 5) == 0 && isSpace(p[5])) {
                const Byte* close = nullptr;
                for (;;) {
                    // Taken anew on each turn, as more() may have replaced the buffer.
                    const std::string_view all = view(begin(), end());
                    const std::size_t at = all.find("?>");
                    if (at != std::string_view::npos) {
                        close = begin() + at;
                        break;
                    }
                    // A declaration that is still open after more than 1024 bytes is not worth
                    // waiting for.
                    if (m_end > 1024 || !more())
                        return false;
                }
                if (!plainDeclaration(view(begin() + 5, close)))
                    return false;
                m_pos = static_cast<std::size_t>(close + 2 - m_buffer.get());
            }
            for (;;) {
                const Byte* q = begin();
                while (q < end() && isSpace(*q))
                    ++q;
                // White space is passed for good, so a retry after a refill starts at the markup
                // itself.
                m_pos = static_cast<std::size_t>(q - m_buffer.get());
                if (q == end()) {
                    // A part that ends before its root, or a prolog that grows too long, is left
                    // for Expat to judge rather than reported here.
                    if (!more() || m_end > static_cast<std::size_t>(kMaxToken))
                        return false;
                    continue;
                }
                if (*q != '<')
                    return false;
                // A lead byte of 0x80 or above may start a name too; startTag() makes the full
                // check.
                if (end() - q >= 2 && *q == '<' && (q[1] < 0x80 ? kAsciiName[q[1]] == 1 : true)) {
                    const Byte* nameEnd = nullptr;
                    const Byte* colon = nullptr;
                    bool empty = false;
                    const Byte* past = startTag(q, nameEnd, colon, empty);
                    if (!past) {
                        if (!more() || m_end > static_cast<std::size_t>(kMaxToken))
                            return false;
                        continue;
                    }
                    // From here on the part is the scanner's: what follows may be given out.
                    m_keepAll = false;
                    m_pos = static_cast<std::size_t>(past - m_buffer.get());
                    // Set before startElement(), which may give out events: from then on an
                    // exception must reach the caller, as another parse would repeat what was
                    // given out.
                    m_root = true;
                    startElement(q + 1, nameEnd, colon, empty);
                    return true;
                }
                // A document type may declare entities and defaults, which this scanner does not
                // handle. One cut before its ninth byte ends up at Expat as well: miscellany()
                // throws and the handler below turns that into false.
                if (end() - q >= 9 && std::memcmp(q, "<!DOCTYPE", 9) == 0)
                    return false;
                const Byte* past = miscellany(q);
                if (!past) {
                    if (!more() || m_end > static_cast<std::size_t>(kMaxToken))
                        return false;
                    continue;
                }
                m_pos = static_cast<std::size_t>(past - m_buffer.get());
            }
        } catch (const DocumentError&) {
            // Damage found by the scanner itself before the root becomes false, so that Expat
            // gives the verdict. Errors from outside or from after the root began pass through.
            if (m_root || m_outside)
                throw;
            return false;
        }
    }

    // Everything inside the root element.
    void content()
    {
        // Ends when the root is popped; for an empty root that has happened already in prolog()
        // and the loop does not run.
        while (!m_open.empty()) {
            if (!characterData(m_inCdata)) {
                need("the part ends inside its root element");
                continue;
            }
            const Byte* p = begin();
            // characterData() has passed the section's "]]>", so p is ordinary content again and
            // must not be read as markup before the next scan.
            if (m_inCdata) {
                m_inCdata = false;
                continue;
            }
            if (*p == '&') {
                char32_t code = 0;
                const Byte* past = reference(p, code);
                if (!past) {
                    need("the part ends inside a reference");
                    continue;
                }
                char bytes[4];
                m_events.characters({bytes, encodeUtf8(code, bytes)});
                m_pos = static_cast<std::size_t>(past - m_buffer.get());
                continue;
            }
            // m_pos has not moved when the tag is cut, so after need() the next turn begins at the
            // same '<'.
            if (!markup(p))
                need("the part ends inside a tag");
        }
    }

    // The markup at p ('<') inside the root; false when cut.
    bool markup(const Byte* p)
    {
        const Byte* const e = end();
        if (e - p < 2)
            return false;
        const Byte* past = nullptr;
        if (p[1] == '/') {
            const Open& open = m_open.back();
            const std::size_t n = open.nameSize;
            // "</", the name and '>' make n + 3 bytes; "</w:p>" is 3 + 3 = 6.
            if (static_cast<std::size_t>(e - p) < n + 3)
                return false;
            // The end tag is compared as written, prefix included, so it needs no name scan. A
            // longer name fails just below, where only white space or '>' may follow: "</ab>" does
            // not close "<a>".
            if (std::memcmp(p + 2, m_names.data() + open.nameAt, n) != 0)
                damaged("an end tag that does not match its start tag");
            const Byte* q = p + 2 + n;
            while (q < e && isSpace(*q))
                ++q;
            if (q == e)
                return false;
            if (*q != '>')
                damaged("an end tag that does not match its start tag");
            m_pos = static_cast<std::size_t>(q + 1 - m_buffer.get());
            endElement();
            return true;
        }
        if (p[1] == '!') {
            // Nine bytes tell "<![CDATA[" from "<!--". Waiting for them is harmless even for a
            // short comment, since the root's end tag must still follow: "<!----></a>" has eleven.
            if (e - p < 9)
                return false;
            if (std::memcmp(p, "<!--", 4) == 0) {
                past = comment(p);
            } else if (std::memcmp(p, "<![CDATA[", 9) == 0) {
                // Set without looking for the section's end; its text then goes out through
                // characterData() as it is read and need not fit in the buffer whole.
                m_inCdata = true;
                past = p + 9;
            } else {
                damaged("'<!' that starts neither a comment nor a CDATA section");
            }
        } else if (p[1] == '?') {
            past = instruction(p);
        } else {
            const Byte* nameEnd = nullptr;
            const Byte* colon = nullptr;
            bool empty = false;
            past = startTag(p, nameEnd, colon, empty);
            if (past) {
                // Moved before the events go out; the tag's bytes stay where they are until the
                // next more(), so the pointers into it still hold.
                m_pos = static_cast<std::size_t>(past - m_buffer.get());
                startElement(p + 1, nameEnd, colon, empty);
                return true;
            }
        }
        if (!past)
            return false;
        m_pos = static_cast<std::size_t>(past - m_buffer.get());
        return true;
    }

    // After the root: white space, comments and processing instructions only.
    void epilog()
    {
        for (;;) {
            const Byte* p = begin();
            while (p < end() && isSpace(*p))
                ++p;
            m_pos = static_cast<std::size_t>(p - m_buffer.get());
            if (p == end()) {
                // The one place where the end of the part is a success.
                if (!more())
                    return;
                continue;
            }
            if (*p != '<')
                damaged("text after the root element");
            const Byte* past = miscellany(p);
            if (!past) {
                need("the part ends inside markup after its root element");
                continue;
            }
            m_pos = static_cast<std::size_t>(past - m_buffer.get());
        }
    }

    ByteSource& m_source;
    Events& m_events;
    Output& m_out;

    // m_pos <= m_end <= m_capacity holds: bytes before m_pos are scanned, those up to m_end are
    // read, and the rest is free for the next read.
    std::unique_ptr<Byte[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
    bool m_keepAll = true;
    // Set once the root's start tag has been accepted, after which the part can no longer be
    // handed back.
    bool m_root = false;
    // Kept between turns of content(), so a section cut by the buffer's end goes on as CDATA after
    // the refill.
    bool m_inCdata = false;
    bool m_outside = false;

    // These two belong to the tag in hand and are members so that their storage is reused from tag
    // to tag.
    std::vector<RawAttribute> m_attributes;
    std::vector<Attribute> m_resolved;
    // A deque, since adding or removing at its end leaves the other entries where they are;
    // m_cached, the open elements and the resolved names refer into it.
    std::deque<Binding> m_bindings;
    // Counts changes to m_bindings; m_cached is valid only while m_cachedVersion equals it.
    std::uint64_t m_version = 0;
    const Binding* m_cached = nullptr;
    std::uint64_t m_cachedVersion = 0;
    std::vector<Open> m_open;
    // The names of the open elements end to end, outermost first; endElement() cuts it back to
    // where the closed one began.
    std::string m_names;
};

} // namespace

// The scanner lives for one part and is run once, so no binding or buffered byte passes from one
// part to the next.
bool scan(ByteSource& source, Events& events, Output& out, std::string& read)
{
    Scanner scanner(source, events, out);
    return scanner.run(read);
}

} // namespace documents::xml
