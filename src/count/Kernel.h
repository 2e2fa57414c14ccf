#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace count {

// What a count needs of a stretch of 8-bit text: its line breaks (LF and CR), its spaces, its
// UTF-8 continuation bytes (0x80..0xBF), and whether any byte is outside ASCII at all.
struct ByteTally
{
    std::uint64_t breaks = 0;
    std::uint64_t space = 0;
    std::uint64_t continuation = 0;
    bool nonAscii = false;

    ByteTally& operator+=(const ByteTally& other);
    bool operator==(const ByteTally&) const = default;
};

// When a tally counts continuation bytes: in the same pass (text known to leave ASCII), in a
// second pass only when the stretch leaves ASCII (text that mostly does not), or never (they
// can no longer matter; continuation stays 0).
enum class Continuation { Always, IfNonAscii, Never };

// The one-byte-at-a-time tally every vectorised one must always agree with (but for
// continuation under Continuation::Never).
ByteTally tallyBytesReference(const unsigned char* data, std::size_t size);

// Every vectorised tally this processor can run (AVX-512, AVX2, SSE2), so tests check each one;
// the text tally below uses the best of them.
struct ByteTallyVariant
{
    const char* name;
    ByteTally (*tally)(const unsigned char* data, std::size_t size, Continuation continuation);
};
std::vector<ByteTallyVariant> byteTallyVariants();

// A text file ends at its first end mark (0x1A, Ctrl+Z), which is not part of the text.
constexpr unsigned char kEndMark = 0x1A;

// The tally of the text in data, and its length: up to the first end mark, size without one.
struct TextTally
{
    ByteTally tally;
    std::size_t length = 0;
    bool operator==(const TextTally&) const = default;
};

// The fast text tally (chosen at run time; with AVX-512 VBMI the end mark is found in the same
// pass), and the reference it must agree with (but for continuation under
// Continuation::Never).
TextTally tallyText(const unsigned char* data, std::size_t size,
                    Continuation continuation = Continuation::IfNonAscii);
TextTally tallyTextReference(const unsigned char* data, std::size_t size);

struct TextTallyVariant
{
    const char* name;
    TextTally (*tally)(const unsigned char* data, std::size_t size, Continuation continuation);
};
std::vector<TextTallyVariant> textTallyVariants();

// The same for UTF-16 text: line breaks, spaces, surrogate pairs (a high surrogate directly
// followed by a low one: one code point), and whether a NUL unit occurs.
struct Utf16Tally
{
    std::uint64_t breaks = 0;
    std::uint64_t space = 0;
    std::uint64_t pairs = 0;
    bool nul = false;

    Utf16Tally& operator+=(const Utf16Tally& other);
    bool operator==(const Utf16Tally&) const = default;
};

Utf16Tally tallyUtf16(const char16_t* data, std::size_t size);
Utf16Tally tallyUtf16Reference(const char16_t* data, std::size_t size);

struct Utf16TallyVariant
{
    const char* name;
    Utf16Tally (*tally)(const char16_t* data, std::size_t size);
};
std::vector<Utf16TallyVariant> utf16TallyVariants();

// True when a surrogate pair (one code point) starts at units[i].
bool startsSurrogatePair(std::u16string_view units, std::size_t i);

// Where a stretch of at most maxLength units from begin ends without splitting a surrogate
// pair: it takes one unit more rather than cut a pair in two.
std::size_t stretchEnd(std::u16string_view units, std::size_t begin, std::size_t maxLength);

// Index of the first NUL unit, or size when there is none.
std::size_t findNul16(const char16_t* data, std::size_t size);

// Checks that a byte stream fed in arbitrary pieces is well-formed UTF-8 (no overlong forms,
// surrogates or code points above U+10FFFF). Long runs go through a vectorised check where the
// processor has AVX2; sequences cut by a piece's end are finished one byte at a time.
class Utf8Validator
{
public:
    // A vectorised check over whole vectors of width bytes; none (width 0) leaves every byte
    // to the one-byte-at-a-time state machine.
    struct Engine
    {
        const char* name;
        bool (*validRun)(const unsigned char* data, std::size_t size);
        std::size_t width;
    };
    // Every engine this processor can run, the best last, so tests check each one.
    static std::vector<Engine> engines();

    Utf8Validator();
    explicit Utf8Validator(const Engine& engine) : m_engine(engine) {}

    void feed(const unsigned char* data, std::size_t size);
    // True when everything fed so far is valid and no sequence is left unfinished.
    bool complete() const { return !m_broken && m_need == 0; }
    bool broken() const { return m_broken; }

private:
    std::size_t feedOne(const unsigned char* data, std::size_t size);

    Engine m_engine;
    bool m_broken = false;
    int m_need = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xBF;
};

// The one-byte-at-a-time validator the vectorised one is checked against.
bool isValidUtf8Reference(const unsigned char* data, std::size_t size);

} // namespace count
