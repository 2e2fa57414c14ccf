// The skip over UTF-16 text that holds no control character, shared by the kernels that look
// for one: the search here and the Word reader's rewrite of its breaks, which only stops where
// a control is. Per-target include guard.
#if defined(TEXT_KERNEL_FIND_CONTROL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TEXT_KERNEL_FIND_CONTROL_INL_H_
#undef TEXT_KERNEL_FIND_CONTROL_INL_H_
#else
#define TEXT_KERNEL_FIND_CONTROL_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace text::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// From i on, the start of the first four whole vectors that hold a unit below U+0020, or of the
// last units, fewer than four vectors, when none does. The four are tested by their least unit:
// one test and branch for all of them, for the few hundred units of text between two controls.
template <class D>
HWY_INLINE std::size_t SkipToControls(D d, const std::uint16_t* data, std::size_t i,
                                      std::size_t size)
{
    const std::size_t n = hn::Lanes(d);
    const hn::Vec<D> space = hn::Set(d, ' ');
    for (; i + 4 * n <= size; i += 4 * n) {
        const hn::Vec<D> least =
            hn::Min(hn::Min(hn::LoadU(d, data + i), hn::LoadU(d, data + i + n)),
                    hn::Min(hn::LoadU(d, data + i + 2 * n), hn::LoadU(d, data + i + 3 * n)));
        if (!hn::AllFalse(d, hn::Lt(least, space)))
            break;
    }
    return i;
}

} // namespace text::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // TEXT_KERNEL_FIND_CONTROL_INL_H_
