// The UTF-8 check compiled once per target, and the validator around it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/kernel/Utf8Validator.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "count/kernel/Utf8Check-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace count::HWY_NAMESPACE {

std::size_t CheckUtf8OnTarget(const unsigned char* data, std::size_t size)
{
    return CheckUtf8(hn::ScalableTag<std::uint8_t>(), data, size);
}

} // namespace count::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "count/Kernel.h"
#include "count/kernel/Dispatch.h"

namespace count {

namespace {

// How many of the last bytes of a checked run belong to a sequence its end cuts short.
std::size_t cutAtEnd(const unsigned char* data, std::size_t size)
{
    for (std::size_t k = 1; k <= 3 && k <= size; ++k) {
        const unsigned char c = data[size - k];
        if (c < 0x80)
            return 0;
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return k < length ? k : 0;
        }
    }
    return 0;
}

} // namespace

HWY_EXPORT(CheckUtf8OnTarget);

// The valid ranges of the next byte narrow after a few lead bytes, which is how overlong
// forms, surrogates and values past U+10FFFF are refused.
void Utf8Validator::step(unsigned char c)
{
    if (m_need > 0) {
        if (c < m_low || c > m_high) {
            m_broken = true;
            return;
        }
        --m_need;
        m_low = 0x80;
        m_high = 0xBF;
        return;
    }
    if (c < 0x80)
        return;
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
}

void Utf8Validator::feed(const unsigned char* data, std::size_t size)
{
    std::size_t i = 0;
    // The vectorised check needs a clean start: the open sequence is finished first.
    while (i < size && m_need > 0 && !m_broken)
        step(data[i++]);
    if (!m_broken && i < size) {
        const std::size_t checked = KERNEL_DISPATCH(CheckUtf8OnTarget)(data + i, size - i);
        if (checked == kernel::kUtf8Broken) {
            m_broken = true;
            return;
        }
        // A sequence the check's end cut in two is taken up again from its lead byte.
        i += checked - cutAtEnd(data + i, checked);
    }
    while (i < size && !m_broken)
        step(data[i++]);
}

Utf8Validator::Piece Utf8Validator::check(const unsigned char* data, std::size_t size, bool ascii)
{
    Piece piece;
    if (!ascii) {
        // More than three continuation bytes in a row are an error whatever came before; the
        // fourth one kept is enough for join() to see it.
        while (piece.leadSize < 4 && piece.leadSize < size && data[piece.leadSize] >= 0x80 &&
               data[piece.leadSize] <= 0xBF) {
            piece.lead[piece.leadSize] = data[piece.leadSize];
            ++piece.leadSize;
        }
    }
    piece.rest = piece.leadSize < size;
    if (piece.rest && !ascii) {
        Utf8Validator rest;
        rest.feed(data + piece.leadSize, size - piece.leadSize);
        piece.broken = rest.m_broken;
        piece.need = static_cast<std::uint8_t>(rest.m_need);
        piece.low = rest.m_low;
        piece.high = rest.m_high;
    }
    return piece;
}

void Utf8Validator::join(const Piece& piece)
{
    for (std::uint8_t i = 0; i < piece.leadSize && !m_broken; ++i)
        step(piece.lead[i]);
    if (m_broken || !piece.rest)
        return;
    // The byte after the leading continuation bytes starts a sequence of its own, or is
    // ASCII: either way one still open here is cut short.
    if (m_need > 0) {
        m_broken = true;
        return;
    }
    m_broken = piece.broken;
    m_need = piece.need;
    m_low = piece.low;
    m_high = piece.high;
}

} // namespace count
#endif // HWY_ONCE
