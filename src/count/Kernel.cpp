#include "count/Kernel.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace count {

ByteTally& ByteTally::operator+=(const ByteTally& other)
{
    breaks += other.breaks;
    space += other.space;
    continuation += other.continuation;
    nonAscii = nonAscii || other.nonAscii;
    return *this;
}

Utf16Tally& Utf16Tally::operator+=(const Utf16Tally& other)
{
    breaks += other.breaks;
    space += other.space;
    pairs += other.pairs;
    nul = nul || other.nul;
    return *this;
}

ByteTally tallyBytesReference(const unsigned char* data, std::size_t size)
{
    ByteTally t;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        t.breaks += c == '\n' || c == '\r';
        t.space += c == ' ';
        t.continuation += c >= 0x80 && c <= 0xBF;
        t.nonAscii = t.nonAscii || c >= 0x80;
    }
    return t;
}

namespace {

// Byte counters in a vector lane overflow after 255 steps, so the inner loops run at most
// that many vectors before the counters are widened with a sum of absolute differences.
constexpr std::size_t kMaxInnerSteps = 255;

std::uint64_t sum64(__m128i v)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
}

ByteTally tallyBytesSse2(const unsigned char* data, std::size_t size,
                         Continuation continuation = Continuation::Always)
{
    ByteTally t;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i sp = _mm_set1_epi8(' ');
    // As signed bytes, continuation bytes 0x80..0xBF are exactly those below -64.
    const __m128i contLimit = _mm_set1_epi8(-64);
    const __m128i zero = _mm_setzero_si128();
    __m128i seen = zero;
    std::size_t i = 0;
    while (size - i >= 16) {
        const std::size_t steps = std::min((size - i) / 16, kMaxInnerSteps);
        __m128i aBreak = zero, aSp = zero, aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i isBreak = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
            aBreak = _mm_sub_epi8(aBreak, isBreak);
            aSp = _mm_sub_epi8(aSp, _mm_cmpeq_epi8(v, sp));
            aCont = _mm_sub_epi8(aCont, _mm_cmplt_epi8(v, contLimit));
            seen = _mm_or_si128(seen, v);
        }
        t.breaks += sum64(_mm_sad_epu8(aBreak, zero));
        t.space += sum64(_mm_sad_epu8(aSp, zero));
        t.continuation += sum64(_mm_sad_epu8(aCont, zero));
    }
    t.nonAscii = _mm_movemask_epi8(seen) != 0;
    t += tallyBytesReference(data + i, size - i);
    if (continuation == Continuation::Never)
        t.continuation = 0;
    return t;
}

__attribute__((target("avx2"))) std::uint64_t sum64(__m256i v)
{
    return sum64(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Continuation bytes matter only in text that is not plain ASCII, so they are counted in a
// second pass over a stretch (still in cache) only when the first saw a byte past ASCII.
// Counts whole vectors only: size is a multiple of 32.
__attribute__((target("avx2"))) std::uint64_t continuationAvx2(const unsigned char* data,
                                                               std::size_t size)
{
    const __m256i contLimit = _mm256_set1_epi8(-64);
    const __m256i zero = _mm256_setzero_si256();
    std::uint64_t total = 0;
    for (std::size_t i = 0; size - i >= 32;) {
        const std::size_t steps = std::min((size - i) / 32, kMaxInnerSteps);
        __m256i aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            aCont = _mm256_sub_epi8(aCont, _mm256_cmpgt_epi8(contLimit, v));
        }
        total += sum64(_mm256_sad_epu8(aCont, zero));
    }
    return total;
}

// One pass over whole vectors; with WithContinuation it also counts continuation bytes.
template <bool WithContinuation>
__attribute__((target("avx2"))) std::size_t tallyPassAvx2(const unsigned char* data,
                                                          std::size_t size, ByteTally& t)
{
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i sp = _mm256_set1_epi8(' ');
    const __m256i contLimit = _mm256_set1_epi8(-64);
    const __m256i zero = _mm256_setzero_si256();
    __m256i seen = zero;
    std::size_t i = 0;
    while (size - i >= 32) {
        const std::size_t steps = std::min((size - i) / 32, kMaxInnerSteps);
        __m256i aBreak = zero, aSp = zero, aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i isBreak =
                _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr));
            aBreak = _mm256_sub_epi8(aBreak, isBreak);
            aSp = _mm256_sub_epi8(aSp, _mm256_cmpeq_epi8(v, sp));
            if constexpr (WithContinuation)
                aCont = _mm256_sub_epi8(aCont, _mm256_cmpgt_epi8(contLimit, v));
            seen = _mm256_or_si256(seen, v);
        }
        t.breaks += sum64(_mm256_sad_epu8(aBreak, zero));
        t.space += sum64(_mm256_sad_epu8(aSp, zero));
        if constexpr (WithContinuation)
            t.continuation += sum64(_mm256_sad_epu8(aCont, zero));
    }
    t.nonAscii = _mm256_movemask_epi8(seen) != 0;
    return i;
}

__attribute__((target("avx2"))) ByteTally
tallyBytesAvx2(const unsigned char* data, std::size_t size, Continuation continuation)
{
    ByteTally t;
    std::size_t i = 0;
    if (continuation == Continuation::Always) {
        i = tallyPassAvx2<true>(data, size, t);
    } else {
        i = tallyPassAvx2<false>(data, size, t);
        if (t.nonAscii && continuation == Continuation::IfNonAscii)
            t.continuation = continuationAvx2(data, i);
    }
    t += tallyBytesSse2(data + i, size - i, continuation);
    return t;
}

__attribute__((target("avx512bw"))) std::uint64_t sum64(__m512i v)
{
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, v);
    std::uint64_t total = 0;
    for (std::uint64_t lane : lanes)
        total += lane;
    return total;
}

__attribute__((target("avx512bw"))) std::uint64_t continuationAvx512(const unsigned char* data,
                                                                     std::size_t size)
{
    const __m512i contLimit = _mm512_set1_epi8(-64);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    std::uint64_t total = 0;
    for (std::size_t i = 0; size - i >= 64;) {
        const std::size_t steps = std::min((size - i) / 64, kMaxInnerSteps);
        __m512i aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 64) {
            const __m512i v = _mm512_loadu_si512(data + i);
            aCont = _mm512_mask_add_epi8(aCont, _mm512_cmplt_epi8_mask(v, contLimit), aCont, one);
        }
        total += sum64(_mm512_sad_epu8(aCont, zero));
    }
    return total;
}

// With AVX-512 the comparisons give bit masks, and a masked add bumps only the lanes that
// matched: one instruction a class for 64 bytes.
template <bool WithContinuation>
__attribute__((target("avx512bw"))) std::size_t tallyPassAvx512(const unsigned char* data,
                                                                std::size_t size, ByteTally& t)
{
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i sp = _mm512_set1_epi8(' ');
    const __m512i contLimit = _mm512_set1_epi8(-64);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i seen = zero;
    std::size_t i = 0;
    while (size - i >= 64) {
        const std::size_t steps = std::min((size - i) / 64, kMaxInnerSteps);
        __m512i aBreak = zero, aSp = zero, aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 64) {
            const __m512i v = _mm512_loadu_si512(data + i);
            const __mmask64 isBreak = _mm512_cmpeq_epi8_mask(v, lf) | _mm512_cmpeq_epi8_mask(v, cr);
            aBreak = _mm512_mask_add_epi8(aBreak, isBreak, aBreak, one);
            aSp = _mm512_mask_add_epi8(aSp, _mm512_cmpeq_epi8_mask(v, sp), aSp, one);
            if constexpr (WithContinuation)
                aCont =
                    _mm512_mask_add_epi8(aCont, _mm512_cmplt_epi8_mask(v, contLimit), aCont, one);
            seen = _mm512_or_si512(seen, v);
        }
        t.breaks += sum64(_mm512_sad_epu8(aBreak, zero));
        t.space += sum64(_mm512_sad_epu8(aSp, zero));
        if constexpr (WithContinuation)
            t.continuation += sum64(_mm512_sad_epu8(aCont, zero));
    }
    t.nonAscii = _mm512_movepi8_mask(seen) != 0;
    return i;
}

__attribute__((target("avx512bw"))) ByteTally
tallyBytesAvx512(const unsigned char* data, std::size_t size, Continuation continuation)
{
    ByteTally t;
    std::size_t i = 0;
    if (continuation == Continuation::Always) {
        i = tallyPassAvx512<true>(data, size, t);
    } else {
        i = tallyPassAvx512<false>(data, size, t);
        if (t.nonAscii && continuation == Continuation::IfNonAscii)
            t.continuation = continuationAvx512(data, i);
    }
    t += tallyBytesAvx2(data + i, size - i, continuation);
    return t;
}

std::size_t textLength(const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return 0; // an empty stretch may have no address at all, which memchr must not get
    const void* mark = std::memchr(data, kEndMark, size);
    return mark ? static_cast<const unsigned char*>(mark) - data : size;
}

// A text ends at its first end mark: tallied with any plain tally, the stretch before the mark is
// found with a separate search.
template <ByteTally (*Tally)(const unsigned char*, std::size_t, Continuation)>
TextTally tallyTextSearched(const unsigned char* data, std::size_t size, Continuation continuation)
{
    const std::size_t length = textLength(data, size);
    return {Tally(data, length, continuation), length};
}

// With AVX-512 VBMI one byte permute classifies every byte below 0x40 at once, which holds all
// the bytes a text tally tells apart: a space adds 1 to the low nibble of a lane counter, a line
// break 16 to its high nibble, and the end mark sets the top bit of a flag. The end mark is
// found in the same pass, so the text is read once.
constexpr std::size_t kMaxNibbleSteps = 15;
alignas(64) constexpr std::uint8_t kTextWeights[64] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0x10, 0, 0, // '\n', '\r'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0,    0, 0, // end mark
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,    0, 0, // ' '
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0,    0, 0,
};
// The tally looks up every byte from 0x3F on as 0x3F.
static_assert(kTextWeights[0x3F] == 0);

struct VbmiStretch
{
    ByteTally tally;
    // The top bit of the flag register: an end mark, or with Merged a byte past ASCII too.
    bool flagged = false;
};

// Up to kMaxNibbleSteps vectors. Merged keeps one flag for "past ASCII or end mark", one
// instruction less for text expected to be ASCII; the caller tells the two apart when it is set.
template <bool WithContinuation, bool Merged>
__attribute__((target("avx512bw,avx512vbmi"))) VbmiStretch
tallyStretchVbmi(const unsigned char* data, std::size_t steps)
{
    const __m512i weights = _mm512_load_si512(kTextWeights);
    // Every byte from 0x3F ('?', weight 0) up is looked up as 0x3F: an unsigned minimum
    // costs less than a compare into a mask.
    const __m512i lastIndex = _mm512_set1_epi8(0x3F);
    // The masked form with every byte kept: the plain one trips a false "uninitialized"
    // warning in GCC 12.
    const __mmask64 kAllBytes = ~__mmask64{0};
    const __m512i low4 = _mm512_set1_epi8(0x0F);
    const __m512i contLimit = _mm512_set1_epi8(-64);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i zero = _mm512_setzero_si512();
    __m512i counters = zero, aCont = zero, flags = zero, seen = zero;
    for (std::size_t s = 0; s < steps; ++s, data += 64) {
        const __m512i v = _mm512_loadu_si512(data);
        const __m512i w =
            _mm512_maskz_permutexvar_epi8(kAllBytes, _mm512_min_epu8(v, lastIndex), weights);
        counters = _mm512_add_epi8(counters, w);
        if constexpr (WithContinuation)
            aCont = _mm512_mask_add_epi8(aCont, _mm512_cmplt_epi8_mask(v, contLimit), aCont, one);
        if constexpr (Merged) {
            flags = _mm512_ternarylogic_epi64(flags, v, w, 0xFE); // flags | v | w
        } else {
            flags = _mm512_or_si512(flags, w);
            seen = _mm512_or_si512(seen, v);
        }
    }
    VbmiStretch r;
    r.tally.space = sum64(_mm512_sad_epu8(_mm512_and_si512(counters, low4), zero));
    r.tally.breaks =
        sum64(_mm512_sad_epu8(_mm512_and_si512(_mm512_srli_epi16(counters, 4), low4), zero));
    if constexpr (WithContinuation)
        r.tally.continuation = sum64(_mm512_sad_epu8(aCont, zero));
    if constexpr (!Merged)
        r.tally.nonAscii = _mm512_movepi8_mask(seen) != 0;
    r.flagged = _mm512_movepi8_mask(flags) != 0;
    return r;
}

__attribute__((target("avx512bw,avx512vbmi"))) TextTally
tallyTextVbmi(const unsigned char* data, std::size_t size, Continuation continuation)
{
    ByteTally t;
    // Text expected to stay ASCII shares one flag for both reasons to look closer, until it
    // leaves ASCII; continuation bytes are then counted in a second pass, as the plain tallies do.
    bool merged = continuation == Continuation::IfNonAscii;
    std::size_t i = 0;
    while (size - i >= 64) {
        const std::size_t steps = std::min((size - i) / 64, kMaxNibbleSteps);
        const unsigned char* stretch = data + i;
        VbmiStretch r = continuation == Continuation::Always
                            ? tallyStretchVbmi<true, false>(stretch, steps)
                        : merged ? tallyStretchVbmi<false, true>(stretch, steps)
                                 : tallyStretchVbmi<false, false>(stretch, steps);
        if (r.flagged) {
            if (const void* mark = std::memchr(stretch, kEndMark, steps * 64)) {
                // The counters past the mark are void: the stretch before it is tallied anew.
                const std::size_t length = static_cast<const unsigned char*>(mark) - data;
                if (continuation == Continuation::IfNonAscii && t.nonAscii)
                    t.continuation = continuationAvx512(data, i);
                t += tallyBytesAvx512(stretch, length - i, continuation);
                return {t, length};
            }
            r.tally.nonAscii = true; // merged, and no mark: the flag came from a byte past ASCII
        }
        t += r.tally;
        merged = merged && !t.nonAscii;
        i += steps * 64;
    }
    if (continuation == Continuation::IfNonAscii && t.nonAscii)
        t.continuation = continuationAvx512(data, i);
    const TextTally rest = tallyTextSearched<tallyBytesAvx512>(data + i, size - i, continuation);
    t += rest.tally;
    return {t, i + rest.length};
}

bool hasAvx512Vbmi()
{
    static const bool vbmi =
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return vbmi;
}

bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool hasAvx512()
{
    static const bool avx512 = __builtin_cpu_supports("avx512bw");
    return avx512;
}

bool isHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}
bool isLowSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xDC00;
}

// 16-bit lane counters are widened well before they could overflow; madd treats lanes as
// signed, and 4096 steps keep every lane far below 32768.
constexpr std::size_t kMaxUtf16Steps = 4096;

__attribute__((target("avx2"))) std::uint64_t widen16(__m256i counters)
{
    const __m256i sums = _mm256_madd_epi16(counters, _mm256_set1_epi16(1));
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    std::uint64_t total = 0;
    for (std::int32_t lane : lanes)
        total += static_cast<std::uint64_t>(lane);
    return total;
}

__attribute__((target("avx2"))) Utf16Tally tallyUtf16Avx2(const char16_t* data, std::size_t size)
{
    Utf16Tally t;
    const __m256i lf = _mm256_set1_epi16('\n');
    const __m256i cr = _mm256_set1_epi16('\r');
    const __m256i sp = _mm256_set1_epi16(' ');
    const __m256i mask = _mm256_set1_epi16(static_cast<short>(0xFC00));
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xD800));
    const __m256i low = _mm256_set1_epi16(static_cast<short>(0xDC00));
    const __m256i zero = _mm256_setzero_si256();
    __m256i nul = zero;
    std::size_t i = 0;
    // Each step also looks at the unit after its sixteen, to see a pair that starts in it.
    while (size - i >= 17) {
        const std::size_t steps = std::min((size - i - 1) / 16, kMaxUtf16Steps);
        __m256i aBreak = zero, aSp = zero, aPair = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 16) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
            const __m256i isBreak =
                _mm256_or_si256(_mm256_cmpeq_epi16(v, lf), _mm256_cmpeq_epi16(v, cr));
            aBreak = _mm256_sub_epi16(aBreak, isBreak);
            aSp = _mm256_sub_epi16(aSp, _mm256_cmpeq_epi16(v, sp));
            const __m256i pair =
                _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(v, mask), high),
                                 _mm256_cmpeq_epi16(_mm256_and_si256(next, mask), low));
            aPair = _mm256_sub_epi16(aPair, pair);
            nul = _mm256_or_si256(nul, _mm256_cmpeq_epi16(v, zero));
        }
        t.breaks += widen16(aBreak);
        t.space += widen16(aSp);
        t.pairs += widen16(aPair);
    }
    t.nul = !_mm256_testz_si256(nul, nul);
    t += tallyUtf16Reference(data + i, size - i);
    return t;
}

__attribute__((target("avx512bw"))) std::uint64_t widen16(__m512i counters)
{
    alignas(64) std::int32_t lanes[16];
    _mm512_store_si512(lanes, _mm512_madd_epi16(counters, _mm512_set1_epi16(1)));
    std::uint64_t total = 0;
    for (std::int32_t lane : lanes)
        total += static_cast<std::uint64_t>(lane);
    return total;
}

constexpr std::size_t kPrefetchAhead = 2048;

// Surrogates are rare in real text, so this pass only notes whether any occurs; a stretch that
// holds one has its pairs counted by the exact kernel.
__attribute__((target("avx512bw"))) Utf16Tally tallyUtf16Avx512(const char16_t* data,
                                                                std::size_t size)
{
    Utf16Tally t;
    const __m512i lf = _mm512_set1_epi16('\n');
    const __m512i cr = _mm512_set1_epi16('\r');
    const __m512i sp = _mm512_set1_epi16(' ');
    const __m512i surrogateMask = _mm512_set1_epi16(static_cast<short>(0xF800));
    const __m512i surrogate = _mm512_set1_epi16(static_cast<short>(0xD800));
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i zero = _mm512_setzero_si512();
    __mmask32 nul = 0;
    __mmask32 surrogates = 0;
    std::size_t i = 0;
    while (size - i >= 32) {
        const std::size_t steps = std::min((size - i) / 32, kMaxUtf16Steps);
        __m512i aBreak = zero, aSp = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 32) {
            // A clipboard text lies in main memory, not in a cache as a block just read does:
            // asking for it well ahead keeps enough of it on the way. Past the end is harmless.
            _mm_prefetch(reinterpret_cast<const char*>(data + i) + kPrefetchAhead, _MM_HINT_T0);
            const __m512i v = _mm512_loadu_si512(data + i);
            const __mmask32 isBreak =
                _mm512_cmpeq_epi16_mask(v, lf) | _mm512_cmpeq_epi16_mask(v, cr);
            aBreak = _mm512_mask_add_epi16(aBreak, isBreak, aBreak, one);
            aSp = _mm512_mask_add_epi16(aSp, _mm512_cmpeq_epi16_mask(v, sp), aSp, one);
            nul |= _mm512_cmpeq_epi16_mask(v, zero);
            surrogates |= _mm512_cmpeq_epi16_mask(_mm512_and_si512(v, surrogateMask), surrogate);
        }
        t.breaks += widen16(aBreak);
        t.space += widen16(aSp);
    }
    t.nul = nul != 0;
    t += tallyUtf16Reference(data + i, size - i);
    if (surrogates != 0)
        t.pairs = tallyUtf16Avx2(data, size).pairs;
    return t;
}

// The scalar UTF-8 state machine: the valid ranges of the next byte narrow after a few
// lead bytes, which is how overlong forms, surrogates and values past U+10FFFF are refused.
struct Utf8Scalar
{
    bool broken = false;
    int need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;

    void step(unsigned char c)
    {
        if (need > 0) {
            if (c < low || c > high) {
                broken = true;
                return;
            }
            --need;
            low = 0x80;
            high = 0xBF;
            return;
        }
        if (c < 0x80)
            return;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong below U+0800
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                low = 0x90; // overlong below U+10000
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            broken = true;
        }
    }
};

// The vectorised check finds every error among whole sequences from byte pairs and triples
// alone: three 16-entry tables classify the previous byte's high and low nibble and the
// current byte's high nibble, and an error is a class all three agree on. Bytes that must be
// the second or third continuation are checked apart.
namespace vector_utf8 {

constexpr std::uint8_t kTooShort = 1 << 0;     // a lead or ASCII where a continuation belongs
constexpr std::uint8_t kTooLong = 1 << 1;      // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;    // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;     // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;    // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;    // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;    // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;     // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr std::uint8_t kCont1000 =
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
constexpr std::uint8_t kCont1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
constexpr std::uint8_t kCont101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;

alignas(16) constexpr std::uint8_t kByte1High[16] = {kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTwoConts,
                                                     kTwoConts,
                                                     kTwoConts,
                                                     kTwoConts,
                                                     kTooShort | kOverlong2,
                                                     kTooShort,
                                                     kTooShort | kOverlong3 | kSurrogate,
                                                     kTooShort | kTooLarge | kTooLarge1000 |
                                                         kOverlong4};
alignas(16) constexpr std::uint8_t kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                    kCarry | kOverlong2,
                                                    kCarry,
                                                    kCarry,
                                                    kCarry | kTooLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge,
                                                    kLarge | kSurrogate,
                                                    kLarge,
                                                    kLarge};
alignas(16) constexpr std::uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kCont1000, kCont1001, kCont101,  kCont101,  kTooShort, kTooShort, kTooShort, kTooShort};

__attribute__((target("avx2"))) __m256i table256(const std::uint8_t (&t)[16])
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// True when data[0, size) (size a multiple of 32) holds no error, reading it as starting right
// after a complete sequence. A sequence cut at the end is not an error here.
__attribute__((target("avx2"))) bool validRunAvx2(const unsigned char* data, std::size_t size)
{
    const __m256i byte1High = table256(kByte1High);
    const __m256i byte1Low = table256(kByte1Low);
    const __m256i byte2High = table256(kByte2High);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i thirdLimit = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m256i fourthLimit = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m256i bit7 = _mm256_set1_epi8(static_cast<char>(0x80));

    __m256i prior = _mm256_setzero_si256();
    __m256i error = _mm256_setzero_si256();
    for (std::size_t i = 0; i + 32 <= size; i += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        if (_mm256_movemask_epi8(_mm256_or_si256(input, prior)) == 0) {
            prior = input; // all ASCII, and nothing before it was left open
            continue;
        }
        // The bytes one, two and three places back, across the two 128-bit lanes.
        const __m256i straddle = _mm256_permute2x128_si256(prior, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, straddle, 15);
        const __m256i prev2 = _mm256_alignr_epi8(input, straddle, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, straddle, 13);
        const __m256i highOf1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble);
        const __m256i lowOf1 = _mm256_and_si256(prev1, nibble);
        const __m256i highOf2 = _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble);
        const __m256i special =
            _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(byte1High, highOf1),
                                              _mm256_shuffle_epi8(byte1Low, lowOf1)),
                             _mm256_shuffle_epi8(byte2High, highOf2));
        const __m256i third = _mm256_subs_epu8(prev2, thirdLimit);
        const __m256i fourth = _mm256_subs_epu8(prev3, fourthLimit);
        const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), bit7);
        error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
        prior = input;
    }
    return _mm256_testz_si256(error, error);
}

__attribute__((target("avx512bw"))) __m512i table512(const std::uint8_t (&t)[16])
{
    // The masked form: the plain one trips a false "uninitialized" warning in GCC 12.
    return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// The same check as validRunAvx2 on 64 bytes at a time; size is a multiple of 64.
__attribute__((target("avx512bw"))) bool validRunAvx512(const unsigned char* data, std::size_t size)
{
    const __m512i byte1High = table512(kByte1High);
    const __m512i byte1Low = table512(kByte1Low);
    const __m512i byte2High = table512(kByte2High);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i thirdLimit = _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m512i fourthLimit = _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m512i bit7 = _mm512_set1_epi8(static_cast<char>(0x80));
    // For each 128-bit lane, the lane before it: the prior vector's last, then this one's first
    // three (in 64-bit halves).
    const __m512i lanesBefore = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 15, 14);

    const __m512i contLimit = _mm512_set1_epi8(-64);
    const __m512i lead2Base = _mm512_set1_epi8(static_cast<char>(0xC2));
    const __m512i lead2Count = _mm512_set1_epi8(0xDF - 0xC2 + 1);
    const __m512i lead3Base = _mm512_set1_epi8(static_cast<char>(0xE0));

    __m512i prior = _mm512_setzero_si512();
    __m512i error = _mm512_setzero_si512();
    // Most text past ASCII is written in two-byte sequences (Cyrillic, Greek, accented
    // Latin). While a vector and the end of the one before hold no longer ones, it is checked
    // with bit masks alone: every lead is C2..DF, and exactly the byte after each lead is a
    // continuation. Anything else goes through the full check.
    std::uint64_t maskError = 0;
    std::uint64_t leadBefore = 0; // the prior vector ends in a two-byte lead
    bool longTail = false;        // the prior vector's last three bytes hold a longer lead
    for (std::size_t i = 0; i + 64 <= size; i += 64) {
        const __m512i input = _mm512_loadu_si512(data + i);
        const std::uint64_t high = _mm512_movepi8_mask(input);
        if ((high | leadBefore | longTail) == 0) {
            prior = input; // all ASCII, and nothing before it was left open
            continue;
        }
        const std::uint64_t cont = _mm512_cmplt_epi8_mask(input, contLimit);
        const std::uint64_t lead2 =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(input, lead2Base), lead2Count);
        const std::uint64_t otherLead = high & ~cont & ~lead2;
        if (otherLead == 0 && !longTail) {
            maskError |= cont ^ (lead2 << 1 | leadBefore);
            leadBefore = lead2 >> 63;
            prior = input;
            continue;
        }
        leadBefore = lead2 >> 63;
        longTail = (_mm512_cmpge_epu8_mask(input, lead3Base) >> 61) != 0;
        const __m512i straddle = _mm512_permutex2var_epi64(input, lanesBefore, prior);
        const __m512i prev1 = _mm512_alignr_epi8(input, straddle, 15);
        const __m512i prev2 = _mm512_alignr_epi8(input, straddle, 14);
        const __m512i prev3 = _mm512_alignr_epi8(input, straddle, 13);
        const __m512i highOf1 = _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble);
        const __m512i lowOf1 = _mm512_and_si512(prev1, nibble);
        const __m512i highOf2 = _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble);
        const __m512i special =
            _mm512_and_si512(_mm512_and_si512(_mm512_shuffle_epi8(byte1High, highOf1),
                                              _mm512_shuffle_epi8(byte1Low, lowOf1)),
                             _mm512_shuffle_epi8(byte2High, highOf2));
        const __m512i third = _mm512_subs_epu8(prev2, thirdLimit);
        const __m512i fourth = _mm512_subs_epu8(prev3, fourthLimit);
        const __m512i must23 = _mm512_and_si512(_mm512_or_si512(third, fourth), bit7);
        error = _mm512_or_si512(error, _mm512_xor_si512(must23, special));
        prior = input;
    }
    return maskError == 0 && _mm512_test_epi8_mask(error, error) == 0;
}

} // namespace vector_utf8

} // namespace

std::vector<ByteTallyVariant> byteTallyVariants()
{
    std::vector<ByteTallyVariant> variants{{"sse2", tallyBytesSse2}};
    if (hasAvx2())
        variants.push_back({"avx2", tallyBytesAvx2});
    if (hasAvx512())
        variants.push_back({"avx512bw", tallyBytesAvx512});
    return variants;
}

std::vector<TextTallyVariant> textTallyVariants()
{
    std::vector<TextTallyVariant> variants{{"sse2", tallyTextSearched<tallyBytesSse2>}};
    if (hasAvx2())
        variants.push_back({"avx2", tallyTextSearched<tallyBytesAvx2>});
    if (hasAvx512())
        variants.push_back({"avx512bw", tallyTextSearched<tallyBytesAvx512>});
    if (hasAvx512Vbmi())
        variants.push_back({"avx512vbmi", tallyTextVbmi});
    return variants;
}

TextTally tallyText(const unsigned char* data, std::size_t size, Continuation continuation)
{
    static const auto tally = hasAvx512Vbmi() ? tallyTextVbmi
                              : hasAvx512()   ? tallyTextSearched<tallyBytesAvx512>
                              : hasAvx2()     ? tallyTextSearched<tallyBytesAvx2>
                                              : tallyTextSearched<tallyBytesSse2>;
    return tally(data, size, continuation);
}

TextTally tallyTextReference(const unsigned char* data, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && data[length] != kEndMark)
        ++length;
    return {tallyBytesReference(data, length), length};
}

Utf16Tally tallyUtf16Reference(const char16_t* data, std::size_t size)
{
    Utf16Tally t;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = data[i];
        t.breaks += u == u'\n' || u == u'\r';
        t.space += u == u' ';
        t.pairs += startsSurrogatePair({data, size}, i);
        t.nul = t.nul || u == 0;
    }
    return t;
}

std::vector<Utf16TallyVariant> utf16TallyVariants()
{
    std::vector<Utf16TallyVariant> variants;
    if (hasAvx2())
        variants.push_back({"avx2", tallyUtf16Avx2});
    if (hasAvx512())
        variants.push_back({"avx512bw", tallyUtf16Avx512});
    return variants;
}

Utf16Tally tallyUtf16(const char16_t* data, std::size_t size)
{
    static const auto tally = hasAvx512() ? tallyUtf16Avx512
                              : hasAvx2() ? tallyUtf16Avx2
                                          : tallyUtf16Reference;
    return tally(data, size);
}

bool startsSurrogatePair(std::u16string_view units, std::size_t i)
{
    return i + 1 < units.size() && isHighSurrogate(units[i]) && isLowSurrogate(units[i + 1]);
}

std::size_t stretchEnd(std::u16string_view units, std::size_t begin, std::size_t maxLength)
{
    const std::size_t end = std::min(units.size(), begin + maxLength);
    return end < units.size() && startsSurrogatePair(units, end - 1) ? end + 1 : end;
}

std::size_t findNul16(const char16_t* data, std::size_t size)
{
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int bits = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
        if (bits != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(bits))) / 2;
    }
    for (; i < size; ++i)
        if (data[i] == 0)
            return i;
    return size;
}

bool isValidUtf8Reference(const unsigned char* data, std::size_t size)
{
    Utf8Scalar s;
    for (std::size_t i = 0; i < size && !s.broken; ++i)
        s.step(data[i]);
    return !s.broken && s.need == 0;
}

std::vector<Utf8Validator::Engine> Utf8Validator::engines()
{
    std::vector<Engine> engines{{"scalar", nullptr, 0}};
    if (hasAvx2())
        engines.push_back({"avx2", vector_utf8::validRunAvx2, 32});
    if (hasAvx512())
        engines.push_back({"avx512bw", vector_utf8::validRunAvx512, 64});
    return engines;
}

Utf8Validator::Utf8Validator()
{
    static const Engine best = engines().back();
    m_engine = best;
}

std::size_t Utf8Validator::feedOne(const unsigned char* data, std::size_t size)
{
    Utf8Scalar s{m_broken, m_need, m_low, m_high};
    std::size_t i = 0;
    // Finish the open sequence one byte at a time; the vectorised run needs a clean start, and
    // is worth starting only for a few vectors at least.
    const std::size_t width = m_engine.width;
    while (i < size && !s.broken && (s.need > 0 || !m_engine.validRun || size - i < 2 * width))
        s.step(data[i++]);
    m_broken = s.broken;
    m_need = s.need;
    m_low = s.low;
    m_high = s.high;
    if (m_broken || i == size)
        return size;

    const std::size_t run = (size - i) / width * width;
    if (!m_engine.validRun(data + i, run)) {
        m_broken = true;
        return size;
    }
    // A sequence the run's end cut in two is taken up again from its lead byte.
    std::size_t end = i + run;
    for (std::size_t k = 1; k <= 3; ++k) {
        const unsigned char c = data[i + run - k];
        if (c < 0x80)
            break;
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (k < length)
                end = i + run - k;
            break;
        }
    }
    return end;
}

void Utf8Validator::feed(const unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size && !m_broken)
        done += feedOne(data + done, size - done);
}

} // namespace count
