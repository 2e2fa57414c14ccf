// The UTF-8 check compiled once per target, and the validator around it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/kernel/Utf8Validator.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.
#include "text/kernel/Utf8Check-inl.h"

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {

std::size_t CheckUtf8OnTarget(const unsigned char* data, std::size_t size)
{
    return CheckUtf8(hn::ScalableTag<std::uint8_t>(), data, size);
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "text/Kernel.h"

namespace text {

namespace {

// How many of the last bytes the vectorised check took belong to a sequence their end cuts
// short.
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

// Goes on over one byte. The range the next byte may take narrows after a few lead bytes,
// which is how overlong forms, surrogates and values past U+10FFFF are refused.
void step(Utf8State& s, unsigned char c)
{
    if (s.need > 0) {
        if (c < s.low || c > s.high) {
            s.broken = true;
            return;
        }
        --s.need;
        s.low = 0x80;
        s.high = 0xBF;
        return;
    }
    if (c < 0x80)
        return;
    if (c >= 0xC2 && c <= 0xDF) {
        s.need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        s.need = 2;
        if (c == 0xE0)
            s.low = 0xA0; // overlong below U+0800
        else if (c == 0xED)
            s.high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        s.need = 3;
        if (c == 0xF0)
            s.low = 0x90; // overlong below U+10000
        else if (c == 0xF4)
            s.high = 0x8F; // above U+10FFFF
    } else {
        s.broken = true;
    }
}

} // namespace

HWY_EXPORT(CheckUtf8OnTarget);

void Utf8Validator::feed(const unsigned char* data, std::size_t size)
{
    Utf8State& s = m_state;
    std::size_t i = 0;
    // The vectorised check needs a clean start: the open sequence is finished first.
    while (i < size && s.need > 0 && !s.broken)
        step(s, data[i++]);
    if (!s.broken && i < size) {
        const std::size_t checked = HWY_DYNAMIC_DISPATCH(CheckUtf8OnTarget)(data + i, size - i);
        if (checked == kernel::kUtf8Broken) {
            s.broken = true;
            return;
        }
        // A sequence cut at the end of what the check took is taken up again from its lead.
        i += checked - cutAtEnd(data + i, checked);
    }
    while (i < size && !s.broken)
        step(s, data[i++]);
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
        piece.state = rest.m_state;
    }
    return piece;
}

void Utf8Validator::join(const Piece& piece)
{
    for (std::uint8_t i = 0; i < piece.leadSize && !m_state.broken; ++i)
        step(m_state, piece.lead[i]);
    if (m_state.broken || !piece.rest)
        return;
    // The byte after the leading continuation bytes starts a sequence of its own, or is
    // ASCII: either way one still open here is cut short.
    if (m_state.need > 0) {
        m_state.broken = true;
        return;
    }
    m_state = piece.state;
}

} // namespace text
#endif // HWY_ONCE
