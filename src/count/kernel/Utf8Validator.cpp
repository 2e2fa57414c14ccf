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

} // namespace count
#endif // HWY_ONCE
