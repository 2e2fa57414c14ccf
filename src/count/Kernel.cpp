#include "count/Kernel.h"

#include <algorithm>
#include <immintrin.h>

namespace count {

ByteTally& ByteTally::operator+=(const ByteTally& other)
{
    lf += other.lf;
    cr += other.cr;
    space += other.space;
    continuation += other.continuation;
    return *this;
}

ByteTally tallyBytesReference(const unsigned char* data, std::size_t size)
{
    ByteTally t;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        t.lf += c == '\n';
        t.cr += c == '\r';
        t.space += c == ' ';
        t.continuation += c >= 0x80 && c <= 0xBF;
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

ByteTally tallyBytesSse2(const unsigned char* data, std::size_t size)
{
    ByteTally t;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i sp = _mm_set1_epi8(' ');
    // As signed bytes, continuation bytes 0x80..0xBF are exactly those below -64.
    const __m128i contLimit = _mm_set1_epi8(-64);
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    while (size - i >= 16) {
        const std::size_t steps = std::min((size - i) / 16, kMaxInnerSteps);
        __m128i aLf = zero, aCr = zero, aSp = zero, aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            aLf = _mm_sub_epi8(aLf, _mm_cmpeq_epi8(v, lf));
            aCr = _mm_sub_epi8(aCr, _mm_cmpeq_epi8(v, cr));
            aSp = _mm_sub_epi8(aSp, _mm_cmpeq_epi8(v, sp));
            aCont = _mm_sub_epi8(aCont, _mm_cmplt_epi8(v, contLimit));
        }
        t.lf += sum64(_mm_sad_epu8(aLf, zero));
        t.cr += sum64(_mm_sad_epu8(aCr, zero));
        t.space += sum64(_mm_sad_epu8(aSp, zero));
        t.continuation += sum64(_mm_sad_epu8(aCont, zero));
    }
    t += tallyBytesReference(data + i, size - i);
    return t;
}

__attribute__((target("avx2"))) std::uint64_t sum64(__m256i v)
{
    return sum64(_mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

__attribute__((target("avx2"))) ByteTally tallyBytesAvx2(const unsigned char* data,
                                                         std::size_t size)
{
    ByteTally t;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i sp = _mm256_set1_epi8(' ');
    const __m256i contLimit = _mm256_set1_epi8(-64);
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    while (size - i >= 32) {
        const std::size_t steps = std::min((size - i) / 32, kMaxInnerSteps);
        __m256i aLf = zero, aCr = zero, aSp = zero, aCont = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            aLf = _mm256_sub_epi8(aLf, _mm256_cmpeq_epi8(v, lf));
            aCr = _mm256_sub_epi8(aCr, _mm256_cmpeq_epi8(v, cr));
            aSp = _mm256_sub_epi8(aSp, _mm256_cmpeq_epi8(v, sp));
            aCont = _mm256_sub_epi8(aCont, _mm256_cmpgt_epi8(contLimit, v));
        }
        t.lf += sum64(_mm256_sad_epu8(aLf, zero));
        t.cr += sum64(_mm256_sad_epu8(aCr, zero));
        t.space += sum64(_mm256_sad_epu8(aSp, zero));
        t.continuation += sum64(_mm256_sad_epu8(aCont, zero));
    }
    t += tallyBytesSse2(data + i, size - i);
    return t;
}

using ByteTallyFunction = ByteTally (*)(const unsigned char*, std::size_t);

ByteTallyFunction chooseByteTally()
{
    return __builtin_cpu_supports("avx2") ? tallyBytesAvx2 : tallyBytesSse2;
}

bool isHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}
bool isLowSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xDC00;
}

} // namespace

ByteTally tallyBytes(const unsigned char* data, std::size_t size)
{
    static const ByteTallyFunction tally = chooseByteTally();
    return tally(data, size);
}

Utf16Tally tallyUtf16Reference(const char16_t* data, std::size_t size)
{
    Utf16Tally t;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = data[i];
        t.lf += u == u'\n';
        t.cr += u == u'\r';
        t.space += u == u' ';
        t.pairs += i + 1 < size && isHighSurrogate(u) && isLowSurrogate(data[i + 1]);
    }
    return t;
}

Utf16Tally tallyUtf16(const char16_t* data, std::size_t size)
{
    Utf16Tally t;
    const __m128i lf = _mm_set1_epi16('\n');
    const __m128i cr = _mm_set1_epi16('\r');
    const __m128i sp = _mm_set1_epi16(' ');
    const __m128i mask = _mm_set1_epi16(static_cast<short>(0xFC00));
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xD800));
    const __m128i low = _mm_set1_epi16(static_cast<short>(0xDC00));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    // 16-bit lane counters are widened well before they could overflow.
    constexpr std::size_t kSteps = 4096;
    std::size_t i = 0;
    // Each step also looks at the unit after its eight, to see a pair that starts in it.
    while (size - i >= 9) {
        const std::size_t steps = std::min((size - i - 1) / 8, kSteps);
        __m128i aLf = zero, aCr = zero, aSp = zero, aPair = zero;
        for (std::size_t s = 0; s < steps; ++s, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            aLf = _mm_sub_epi16(aLf, _mm_cmpeq_epi16(v, lf));
            aCr = _mm_sub_epi16(aCr, _mm_cmpeq_epi16(v, cr));
            aSp = _mm_sub_epi16(aSp, _mm_cmpeq_epi16(v, sp));
            const __m128i pair = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(v, mask), high),
                                               _mm_cmpeq_epi16(_mm_and_si128(next, mask), low));
            aPair = _mm_sub_epi16(aPair, pair);
        }
        const auto widen = [&](__m128i a) {
            const __m128i sums = _mm_madd_epi16(a, ones);
            alignas(16) std::int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
            return static_cast<std::uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        };
        // madd treats lanes as signed; 4096 steps keep every lane far below 32768.
        t.lf += widen(aLf);
        t.cr += widen(aCr);
        t.space += widen(aSp);
        t.pairs += widen(aPair);
    }
    const Utf16Tally tail = tallyUtf16Reference(data + i, size - i);
    t.lf += tail.lf;
    t.cr += tail.cr;
    t.space += tail.space;
    t.pairs += tail.pairs;
    return t;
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

void Utf8Validator::feed(const unsigned char* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size && !m_broken) {
        if (m_need == 0) {
            // Runs of ASCII are the common case in every language; skip them sixteen at a time.
            while (size - i >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
                if (_mm_movemask_epi8(v) != 0)
                    break;
                i += 16;
            }
            if (i == size)
                break;
            const unsigned char c = data[i++];
            if (c < 0x80)
                continue;
            m_low = 0x80;
            m_high = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                m_need = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                m_need = 2;
                if (c == 0xE0)
                    m_low = 0xA0; // overlong below U+0800
                else if (c == 0xED)
                    m_high = 0x9F; // surrogates
            } else if (c >= 0xF0 && c <= 0xF4) {
                m_need = 3;
                if (c == 0xF0)
                    m_low = 0x90; // overlong below U+10000
                else if (c == 0xF4)
                    m_high = 0x8F; // above U+10FFFF
            } else {
                m_broken = true;
            }
        } else {
            const unsigned char c = data[i++];
            if (c < m_low || c > m_high) {
                m_broken = true;
            } else {
                --m_need;
                m_low = 0x80;
                m_high = 0xBF;
            }
        }
    }
}

} // namespace count
