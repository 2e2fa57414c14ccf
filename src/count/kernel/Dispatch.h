#pragma once

// For the HWY_ONCE part of a kernel source, after hwy/foreach_target.h: the entry points call
// their exported per-target function through KERNEL_DISPATCH.

#include <cstddef>
#include <cstdint>
#include <hwy/highway.h>

namespace count::kernel {

// The target useKernelTarget forced, or 0 while Highway's own choice holds.
std::int64_t forcedTarget();

// The entry of a HWY_EXPORT table for the forced target, found the way Highway finds the
// chosen one's.
template <typename Function, std::size_t N> Function forcedEntry(Function const (&table)[N])
{
    hwy::ChosenTarget forced;
    forced.Update(forcedTarget());
    return table[forced.GetIndex()];
}

} // namespace count::kernel

#if (HWY_TARGETS & (HWY_TARGETS - 1)) == 0
// One target compiled in: there is nothing to choose or to force.
#define KERNEL_DISPATCH(FUNC_NAME) HWY_DYNAMIC_DISPATCH(FUNC_NAME)
#else
#define KERNEL_DISPATCH(FUNC_NAME)                                                                 \
    (::count::kernel::forcedTarget() == 0                                                          \
         ? HWY_DYNAMIC_DISPATCH(FUNC_NAME)                                                         \
         : ::count::kernel::forcedEntry(HWY_DISPATCH_TABLE(FUNC_NAME)))
#endif
