#pragma once

// Inputs for the kernel tests: random text drawn mostly from what the kernels tell apart.

#include "text/Kernel.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kernel_inputs {

// Bytes drawn mostly from the ones the tally tells apart, so every counter moves. Without
// marks, the end mark is left out, so a tally sees the whole stretch.
inline std::vector<unsigned char> randomBytes(std::mt19937& rng, std::size_t size,
                                              bool withMarks = true)
{
    static const unsigned char interesting[] = {'\n', '\r', ' ',  0x80, 0xBF, 0xC0,
                                                0x7F, 0x00, 0xFF, 'a',  0xD0, 0x1A};
    std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(sizeof interesting));
    std::uniform_int_distribution<int> any(0, 255);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes) {
        const int k = pick(rng);
        b = k < static_cast<int>(sizeof interesting) ? interesting[k]
                                                     : static_cast<unsigned char>(any(rng));
        if (!withMarks && b == text::kEndMark)
            b = 0x1B;
    }
    return bytes;
}

inline std::u16string randomUnits(std::mt19937& rng, std::size_t size)
{
    static const char16_t interesting[] = {u'\n',  u'\r', u' ',   0xD800, 0xDBFF, 0xDC00,
                                           0xDFFF, u'a',  0x0410, 0xFFFF, 0};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(interesting)) - 1);
    std::u16string units(size, u'x');
    for (char16_t& u : units)
        u = interesting[pick(rng)];
    return units;
}

// Random bytes that are mostly well-formed UTF-8: whole code points, their lengths (1 to 4
// bytes) drawn with the weights given, with a damaged byte now and then, so both verdicts come
// up.
inline std::vector<unsigned char> mostlyUtf8(std::mt19937& rng, std::size_t size, int damageOneIn,
                                             const std::array<int, 4>& lengthWeights = {1, 1, 1, 1})
{
    std::vector<unsigned char> bytes;
    std::discrete_distribution<int> lengthIndex(lengthWeights.begin(), lengthWeights.end());
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> damage(0, damageOneIn);
    const std::uint32_t firsts[] = {0, 0x80, 0x800, 0x10000};
    const std::uint32_t lasts[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    while (bytes.size() < size) {
        const int n = lengthIndex(rng) + 1;
        std::uint32_t cp =
            std::uniform_int_distribution<std::uint32_t>(firsts[n - 1], lasts[n - 1])(rng);
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0x416;
        if (cp < 0x80) {
            bytes.push_back(static_cast<unsigned char>(cp));
        } else if (cp < 0x800) {
            bytes.push_back(static_cast<unsigned char>(0xC0 | cp >> 6));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.push_back(static_cast<unsigned char>(0xE0 | cp >> 12));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        } else {
            bytes.push_back(static_cast<unsigned char>(0xF0 | cp >> 18));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F)));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)));
            bytes.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
        }
        if (damageOneIn > 0 && damage(rng) == 0)
            bytes[bytes.size() - 1 - (bytes.size() > 1 ? bytes.size() % 2 : 0)] =
                static_cast<unsigned char>(any(rng));
    }
    bytes.resize(size);
    return bytes;
}

// A copy of size elements from data at offset elements into a heap block that ends right
// after them, so a kernel that reads past the end is caught by AddressSanitizer.
template <typename T> class ExactCopy
{
public:
    ExactCopy(const T* data, std::size_t size, std::size_t offset)
        : m_block(new T[offset + size]), m_offset(offset)
    {
        if (size > 0)
            std::memcpy(m_block.get() + offset, data, size * sizeof(T));
    }
    const T* data() const { return m_block.get() + m_offset; }

private:
    std::unique_ptr<T[]> m_block;
    std::size_t m_offset;
};

inline std::string describe(const text::TextTally& t)
{
    return "length " + std::to_string(t.length) + " breaks " + std::to_string(t.tally.breaks) +
           " space " + std::to_string(t.tally.space) + " continuation " +
           std::to_string(t.tally.continuation) + " nonAscii " + std::to_string(t.tally.nonAscii);
}

} // namespace kernel_inputs
