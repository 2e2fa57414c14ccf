// Which target the kernels run: Highway's choice for this processor, or one forced for a
// benchmark or a test.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "count/kernel/Targets.cpp"
#include <hwy/foreach_target.h> // must come before highway.h
// Each target's pass includes what follows anew.

#include <cstdint>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace count::HWY_NAMESPACE {

std::int64_t TargetOfThisCode()
{
    return HWY_TARGET;
}

} // namespace count::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "count/Kernel.h"
#include "count/kernel/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>

namespace count {

namespace {

std::atomic<std::int64_t> g_forcedTarget = 0;

const char* lowerCaseName(std::int64_t target)
{
    static const std::map<std::int64_t, std::string> names = [] {
        std::map<std::int64_t, std::string> m;
        for (std::int64_t targets = HWY_TARGETS; targets != 0; targets &= targets - 1) {
            const std::int64_t bit = targets & -targets;
            std::string name = hwy::TargetName(bit);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            m[bit] = name;
        }
        return m;
    }();
    return names.at(target).c_str();
}

} // namespace

std::int64_t kernel::forcedTarget()
{
    return g_forcedTarget.load(std::memory_order_relaxed);
}

HWY_EXPORT(TargetOfThisCode);

std::vector<KernelTarget> supportedKernelTargets()
{
    const std::int64_t supported = hwy::SupportedTargets();
    // Asked directly, Highway leaves its own choice made from what it knew before it measured
    // the vector length (which SVE of 128 or 256 bits needs): made again from all of it.
    hwy::GetChosenTarget().Update(supported);
    std::vector<KernelTarget> targets;
    for (std::int64_t left = supported & HWY_TARGETS; left != 0; left &= left - 1) {
        const std::int64_t target = left & -left; // a lower bit is a better target
        targets.push_back({lowerCaseName(target), target});
    }
    return targets;
}

void useKernelTarget(std::int64_t bits)
{
    if (bits != 0) {
        const std::vector<KernelTarget> supported = supportedKernelTargets();
        if (std::none_of(supported.begin(), supported.end(),
                         [bits](const KernelTarget& t) { return t.bits == bits; }))
            throw std::invalid_argument("no kernel for target " + std::to_string(bits) +
                                        " runs on this processor");
    }
    g_forcedTarget.store(bits, std::memory_order_relaxed);
}

std::int64_t kernelTargetInUse()
{
    return KERNEL_DISPATCH(TargetOfThisCode)();
}

} // namespace count
#endif // HWY_ONCE
