#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

// What a count needs of a piece of 8-bit text: its line breaks (LF and CR), its spaces, its
// UTF-8 continuation bytes (0x80..0xBF), and whether any byte is outside ASCII at all.
struct ByteTally
{
    std::uint64_t breaks = 0;
    std::uint64_t space = 0;
    std::uint64_t continuation = 0;
    bool nonAscii = false;

    ByteTally& operator+=(const ByteTally& other);
};

// When a tally counts continuation bytes: in the same pass (text known to leave ASCII), in a
// second pass only when the piece leaves ASCII (text that mostly does not), or never (they
// can no longer matter; continuation stays 0).
enum class Continuation { Always, IfNonAscii, Never };

// A text file ends at its first end mark (0x1A, Ctrl+Z), which is not part of the text.
constexpr unsigned char kEndMark = 0x1A;

// The tally of the text in data, and its length: up to the first end mark, size without one.
struct TextTally
{
    ByteTally tally;
    std::size_t length = 0;
};

// Tallies the text in data[0, size) in one pass that also finds its end mark.
TextTally tallyText(const unsigned char* data, std::size_t size,
                    Continuation continuation = Continuation::IfNonAscii);

// The same for UTF-16 text: line breaks, spaces, surrogate pairs (a high surrogate directly
// followed by a low one: one code point), and whether a NUL unit occurs.
struct Utf16Tally
{
    std::uint64_t breaks = 0;
    std::uint64_t space = 0;
    std::uint64_t pairs = 0;
    bool nul = false;
};

// Tallies size units; a pair counts where its high surrogate lies in the piece and its low one
// directly after it, inside the piece too.
Utf16Tally tallyUtf16(const char16_t* data, std::size_t size);

// The two halves of a surrogate pair: D800..DBFF, then DC00..DFFF.
inline bool isHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}

inline bool isLowSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xDC00;
}

// True when a surrogate pair (one code point) starts at units[i].
bool startsSurrogatePair(std::u16string_view units, std::size_t i);

// Index of the first NUL unit, or size when there is none.
std::size_t findNul16(const char16_t* data, std::size_t size);

// Index of the first unit below U+0020, a control character, or size when there is none.
std::size_t findControl16(const char16_t* data, std::size_t size);

// Where a UTF-8 check stands after the bytes it has read: whether they held an error, and what
// the sequence they leave open still needs (continuation bytes, and the range the next one must
// lie in, narrower than 80..BF after the leads that would otherwise allow an overlong form, a
// surrogate or a value past U+10FFFF).
struct Utf8State
{
    bool broken = false;
    std::uint8_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// Checks that a byte stream fed in arbitrary pieces is well-formed UTF-8 (no overlong forms,
// surrogates or code points above U+10FFFF). Whole vectors go through the vectorised check;
// what is left of a piece, and sequences a piece's end cuts, go one byte at a time.
class Utf8Validator
{
public:
    void feed(const unsigned char* data, std::size_t size);
    // True when everything fed so far is valid and no sequence is left unfinished.
    bool complete() const { return !m_state.broken && m_state.need == 0; }
    bool broken() const { return m_state.broken; }

    // What a look at one piece of the stream found, taken by a thread that has not seen the
    // stream before the piece. The continuation bytes the piece starts with belong to a
    // sequence begun before it, which only join() can judge; the rest is checked from a
    // clean start, which is where the stream stands after them if it is valid.
    struct Piece
    {
        unsigned char lead[4] = {};
        std::uint8_t leadSize = 0;
        // Bytes follow the leading continuation bytes.
        bool rest = false;
        // Where checking those bytes left the check.
        Utf8State state;
    };
    // Looks at a piece; one known to be all ASCII (`ascii`) needs no look at its bytes.
    static Piece check(const unsigned char* data, std::size_t size, bool ascii = false);
    // Goes on as feed() would have over the piece that check() was given.
    void join(const Piece& piece);

private:
    Utf8State m_state;
};

} // namespace text
